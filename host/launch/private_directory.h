#pragma once
// A private working directory for one run: its drive file, the receiver's keys and the upload
// code live there, and go with it.

#include <filesystem>
#include <string_view>

namespace orn::host {

class PrivateDirectory {
 public:
  // A fresh directory (mode 0700) under the system's temporary directory; throws
  // std::system_error when none can be made.
  PrivateDirectory();
  // Removes the directory and everything in it.
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `contents` to `path`, readable and writable by the owner only (0600) whatever the umask,
// never following a symbolic link there; throws std::system_error.
void writePrivateFile(const std::filesystem::path& path, std::string_view contents);

}  // namespace orn::host
