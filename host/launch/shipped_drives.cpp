#include "launch/shipped_drives.h"

#include <string>

#include "launch/program_files.h"

namespace orn::host {

std::filesystem::path shippedDrivesDirectory() { return programFiles().drivesDirectory; }

std::filesystem::path shippedDriveFor(int minutes) {
  return shippedDrivesDirectory() / (std::to_string(minutes) + "-minutes.json");
}

}  // namespace orn::host
