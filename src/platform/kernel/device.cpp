/*
 * Answers questions about the host device, each from a replaceable process-wide figure whose
 * fallback is uname or a fixed value. The set and override functions store a replacement, and the
 * reset functions return to the fallback, which is worked out inside the read call.
 */
#include "platform/kernel/device.h"

#include "common/never_destroyed.h"
#include "platform/kernel/overridable.h"

#include <sys/utsname.h>

namespace orn::kernel {
namespace {

Overridable<std::optional<std::string>>& machineFigure() {
  static orn::NeverDestroyed<Overridable<std::optional<std::string>>> figure;
  return *figure;
}

Overridable<ThermalState>& thermalProperty() {
  static orn::NeverDestroyed<Overridable<ThermalState>> property;
  return *property;
}

Overridable<std::string>& osVersionProperty() {
  static orn::NeverDestroyed<Overridable<std::string>> property;
  return *property;
}

std::optional<utsname> systemIdentification() {
  // The result is returned by value, so callers own the text buffers they copy strings from.
  utsname names{};
  if (uname(&names) != 0) {
    return std::nullopt;
  }
  return names;
}

}  // namespace

std::optional<std::string> machineName() {
  return machineFigure().read([]() -> std::optional<std::string> {
    const auto names = systemIdentification();
    if (!names) {
      return std::nullopt;
    }
    return std::string(names->machine);
  });
}

// Passing nullopt stores "no name" as the answer, imitating a failed call; it is not the same as
// resetting.
void overrideMachineName(std::optional<std::string> name) { machineFigure().set(std::move(name)); }

void resetMachineName() { machineFigure().reset(); }

ThermalState thermalState() {
  return thermalProperty().read([] { return ThermalState::nominal; });
}

void setThermalState(ThermalState state) { thermalProperty().set(state); }

void resetThermalState() { thermalProperty().reset(); }

std::string operatingSystemVersion() {
  return osVersionProperty().read([] {
    const auto names = systemIdentification();
    // A failed uname gives empty text here, whereas machineName reports it as nullopt.
    return names ? std::string(names->release) : std::string();
  });
}

void setOperatingSystemVersion(std::string version) {
  osVersionProperty().set(std::move(version));
}

void resetOperatingSystemVersion() { osVersionProperty().reset(); }

}  // namespace orn::kernel
