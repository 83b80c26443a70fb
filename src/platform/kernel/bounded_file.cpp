#include "platform/kernel/bounded_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orn::kernel {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path) : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool isOpen() const noexcept { return descriptor_ >= 0; }
  int descriptor() const noexcept { return descriptor_; }

 private:
  int descriptor_;
};

}  // namespace

std::optional<std::string> readFileAtMost(const std::filesystem::path& path, std::size_t limit) {
  std::string ignored;
  return readFileAtMost(path, limit, ignored);
}

std::optional<std::string> readFileAtMost(const std::filesystem::path& path, std::size_t limit, std::string& whyNot) {
  const OpenFile file(path);
  if (!file.isOpen()) {
    whyNot = std::strerror(errno);
    return std::nullopt;
  }
  // Grows as the file turns out to be long, so a generous limit costs nothing for a short file;
  // one byte past the limit tells a file that is too long from one that just fits.
  std::string contents;
  std::size_t length = 0;
  while (length <= limit) {
    const std::size_t wanted = std::min(kChunk, limit + 1 - length);
    contents.resize(length + wanted);
    const ssize_t count = ::read(file.descriptor(), contents.data() + length, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      whyNot = std::strerror(errno);
      return std::nullopt;
    }
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  if (length > limit) {
    whyNot = "larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  contents.resize(length);
  return contents;
}

}  // namespace orn::kernel
