/*
 * Keeps a uniquely named temporary directory for as long as its object lives, and writes files
 * that only their owner can use; failing system calls are thrown with their errno.
 */
#include "launch/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "launch/file_descriptor.h"

namespace orn::host {
namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PrivateDirectory::PrivateDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orrindel-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `pattern` holds the real name only after
  // success.
  if (::mkdtemp(pattern.data()) == nullptr) throwErrno("cannot make a private directory");
  path_ = pattern;
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ignored;  // nothing to do about a directory that cannot be removed
  std::filesystem::remove_all(path_, ignored);
}

void writePrivateFile(const std::filesystem::path& path, std::string_view contents) {
  const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  if (!file.isOpen()) throwErrno("cannot create " + path.string());
  // The mode given to open applies only to a file it creates. An existing file keeps its wider
  // permissions until this call, which therefore comes before the first byte is written.
  if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) throwErrno("cannot make " + path.string() + " private");
  while (!contents.empty()) {
    const ssize_t written = ::write(file.get(), contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throwErrno("cannot write " + path.string());
    // write may take less than it was given: 4 bytes out of 10 leave 6 for the next round.
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace orn::host
