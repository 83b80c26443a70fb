#pragma once
// The drives that ship with the repository: drives/ at its root, in the format of drive/drive.h.

#include <filesystem>

namespace orn::host {

std::filesystem::path shippedDrivesDirectory();

// drives/<minutes>-minutes.json: the drive with a measurement of that many minutes.
std::filesystem::path shippedDriveFor(int minutes);

}  // namespace orn::host
