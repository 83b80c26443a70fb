#include "launch/shipped_drives.h"

#include <string>

#include "built_paths.h"

namespace orn::host {

std::filesystem::path shippedDrivesDirectory() { return built::kShippedDrives; }

std::filesystem::path shippedDriveFor(int minutes) {
  return shippedDrivesDirectory() / (std::to_string(minutes) + "-minutes.json");
}

}  // namespace orn::host
