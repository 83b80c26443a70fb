/*
 * Checks ahead of time that reports can be stored, and stores them afterwards. The two checks try
 * the real operation, opening a file or making a temporary entry, and undo what they made, because
 * permission bits alone do not tell about a read-only file system. writeReports makes the folder
 * and hands each body to writeReport. The functions answer with a reason or nullopt, and a check
 * holds only for its moment, so the writers report their own failures too.
 */
#include "orrindel/saved_reports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "launch/file_descriptor.h"

namespace orn::tools {
namespace {

std::string systemReason(int error) { return std::generic_category().message(error); }

// Takes the error by value, so callers can pass errno directly and building the text cannot change
// it.
std::string because(const std::filesystem::path& path, int error) { return path.string() + ": " + systemReason(error); }

// Whether a new file can be made in `folder`: one is made and removed.
std::optional<std::string> whyNoNewFileIn(const std::filesystem::path& folder, const std::filesystem::path& named) {
  // mkstemp replaces the X's in place, so this must be a writable string; afterwards it holds the
  // name to unlink.
  std::string pattern = (folder / ".orrindel-check-XXXXXX").string();
  const host::FileDescriptor probe(::mkstemp(pattern.data()));
  if (!probe.isOpen()) return because(named, errno);
  ::unlink(pattern.c_str());
  return std::nullopt;
}

// Tests length and alphabet: 36 is the length of a UUID in text, and without "/" or "." the
// identifier cannot lead out of the folder. The cast matters because isxdigit is undefined for
// negative char values.
bool isPlainReportId(const std::string& reportId) {
  return !reportId.empty() && reportId.size() <= 36 && std::ranges::all_of(reportId, [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-';
  });
}

}  // namespace

std::optional<std::string> whyReportFileUnwritable(const std::filesystem::path& file) {
  // Opened for writing without truncating; a pipe without a reader does not block the check.
  const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  host::FileDescriptor existing(::open(file.c_str(), flags));
  if (existing.isOpen()) return std::nullopt;
  if (errno == ENXIO) return std::nullopt;  // a pipe that has no reader yet
  if (errno != ENOENT) return because(file, errno);
  // O_EXCL makes the call fail if somebody else created the file since the first open, so the
  // unlink below removes only a file made here.
  host::FileDescriptor created(::open(file.c_str(), flags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR));
  // With O_CREAT the file itself may be absent, so ENOENT now points to its folder.
  if (!created.isOpen() && errno == ENOENT) {
    return because(file, ENOENT) + " (the folder " + file.parent_path().string() + " is missing)";
  }
  if (!created.isOpen()) return because(file, errno);
  ::unlink(file.c_str());
  return std::nullopt;
}

std::optional<std::string> whyReportFolderUnwritable(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (std::filesystem::is_directory(status)) return whyNoNewFileIn(folder, folder);
  if (std::filesystem::exists(status)) return because(folder, ENOTDIR);
  // A missing path may be reported through `error` as well, so that value goes on to the parent
  // search; others, such as a denied permission, end the check.
  if (error && error != std::errc::no_such_file_or_directory) return because(folder, error.value());
  // Missing: it will be made, so the nearest folder that exists must take a new one.
  std::filesystem::path parent = std::filesystem::absolute(folder, error).parent_path();
  while (!std::filesystem::exists(parent, error) && parent.has_relative_path()) parent = parent.parent_path();
  // For /srv/a/b with only /srv present, the climb passes /srv/a and stops at /srv. It may also
  // stop at a plain file, below which no folder can be made.
  if (!std::filesystem::is_directory(parent, error)) return because(folder, ENOTDIR);
  std::string pattern = (parent / ".orrindel-check-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return because(folder, errno);
  ::rmdir(pattern.c_str());
  return std::nullopt;
}

std::optional<std::string> writeReport(const std::filesystem::path& file, const std::string& bytes) {
  // O_TRUNC empties an existing file at once, so a write that fails later leaves it cut short.
  const host::FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!out.isOpen()) return because(file, errno);
  std::string_view rest(bytes);
  while (!rest.empty()) {
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // other 6. An interrupted call took none and is repeated as it was.
    const ssize_t written = ::write(out.get(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return because(file, errno);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

// The leading number keeps names distinct when identifiers repeat or are unusable: a second report
// called "../x" becomes "2.json". The first failure ends the loop and leaves the files already
// written in place.
std::optional<std::string> writeReports(const std::filesystem::path& folder, const std::vector<DeliveredReport>& reports) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return because(folder, error.value());
  for (std::size_t index = 0; index < reports.size(); ++index) {
    const auto& [reportId, body] = reports[index];
    // The identifier came over the network: only a plain UUID names a file.
    const std::string name = std::to_string(index + 1) + (isPlainReportId(reportId) ? "-" + reportId : "") + ".json";
    if (auto problem = writeReport(folder / name, body)) return problem;
  }
  return std::nullopt;
}

}  // namespace orn::tools
