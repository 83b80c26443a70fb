#pragma once

#include <optional>
#include <string>

namespace orn::kernel {

// The machine identifier from the system-identification call (uname's machine field, such as
// "x86_64"); nullopt when the call fails.
std::optional<std::string> machineName();
void overrideMachineName(std::optional<std::string> name);
void resetMachineName();

// The device's thermal pressure on the process, in the platform's four steps.
enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

// Nominal until the device is said to be under pressure.
ThermalState thermalState();
void setThermalState(ThermalState state);
void resetThermalState();

// The operating system's version text; by default the running kernel's release (uname), or ""
// when that cannot be read.
std::string operatingSystemVersion();
void setOperatingSystemVersion(std::string version);
void resetOperatingSystemVersion();

}  // namespace orn::kernel
