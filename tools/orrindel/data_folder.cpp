/*
 * Tries to make the folder first, and examines what is there only when the name is already taken.
 */
#include "orrindel/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orn::tools {

std::optional<std::string> prepareDataFolder(const std::string& path, bool written) {
  if (::mkdir(path.c_str(), 0700) == 0) return std::nullopt;
  // EEXIST says only that something has this name, perhaps a plain file, so the checks below must
  // still run.
  if (errno != EEXIST) return "cannot make " + path + ": " + std::strerror(errno);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "cannot reach " + path + ": " + std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return path + " is not a folder";
  // Asked as the server will use it, with the effective user's rights.
  if (::faccessat(AT_FDCWD, path.c_str(), written ? R_OK | W_OK | X_OK : X_OK, AT_EACCESS) != 0) {
    return "cannot use " + path + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

}  // namespace orn::tools
