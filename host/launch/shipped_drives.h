#pragma once
// The drives that ship with Orrindel, in the format of drive/drive.h: drives/ in the repository,
// share/orrindel/drives where the command is installed.

#include <filesystem>

namespace orn::host {

std::filesystem::path shippedDrivesDirectory();

// drives/<minutes>-minutes.json: the drive with a measurement of that many minutes.
std::filesystem::path shippedDriveFor(int minutes);

}  // namespace orn::host
