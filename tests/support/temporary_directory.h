#pragma once

#include <filesystem>
#include <string_view>

namespace orn::support {

// A fresh private directory (mode 0700) under the system's temporary directory, removed with
// everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `contents` to `path`, readable by the owner only (keys and codes are secrets).
void writePrivateFile(const std::filesystem::path& path, std::string_view contents);

}  // namespace orn::support
