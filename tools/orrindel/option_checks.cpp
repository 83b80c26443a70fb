/*
 * Tests option values while the command line is parsed, so that a bad one is refused before its
 * subcommand runs. Numbers go through std::from_chars, which ignores the locale and leaves
 * trailing text for the caller to refuse. Files are actually opened, and URLs are left to the net
 * and receiver code. convertByteSize is the one function here that also rewrites its argument.
 */
#include "orrindel/option_checks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "launch/file_descriptor.h"
#include "platform/net/https_url.h"
#include "receiver/postgres_report_store.h"
#include "receiver/report_store.h"

namespace orn::tools {
namespace {

// The whole text as a finite number above 0 (no sign, no hexadecimal, nothing after it).
std::optional<double> numberAboveZero(const std::string& text) {
  double number = 0;
  const char* end = text.data() + text.size();
  // "0x10" is read as 0 and stops at the x, so the end test refuses it. "inf" and "nan" do parse,
  // which is why isfinite is needed; "1e3" passes as 1000.
  const auto [stopped, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stopped != end || !std::isfinite(number) || !(number > 0)) return std::nullopt;
  return number;
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The factor a size's unit stands for (powers of 1024), or 0 for a unit that is none of them.
std::uint64_t unitFactor(std::string_view unit) {
  // The numbers are powers of two: "kb" gives 1 << 10 = 1024. No unit and "b" give 1 << 0 = 1, so
  // a factor of 0 is free to mean an unknown unit.
  constexpr std::array<std::pair<std::string_view, int>, 14> kUnits = {{{"", 0},
                                                                        {"b", 0},
                                                                        {"k", 10},
                                                                        {"kb", 10},
                                                                        {"kib", 10},
                                                                        {"m", 20},
                                                                        {"mb", 20},
                                                                        {"mib", 20},
                                                                        {"g", 30},
                                                                        {"gb", 30},
                                                                        {"gib", 30},
                                                                        {"t", 40},
                                                                        {"tb", 40},
                                                                        {"tib", 40}}};
  std::string lower(unit);
  std::ranges::transform(lower, lower.begin(), lowerCase);
  const auto found = std::ranges::find(kUnits, std::string_view(lower), &std::pair<std::string_view, int>::first);
  return found == kUnits.end() ? 0 : std::uint64_t{1} << found->second;
}

}  // namespace

std::string checkSecondsAboveZero(const std::string& text) {
  return numberAboveZero(text) ? std::string() : text + " is not a number of seconds greater than 0";
}

std::string checkNumberAboveZero(const std::string& text) {
  return numberAboveZero(text) ? std::string() : text + " is not a number greater than 0";
}

std::string convertByteSize(std::string& text) {
  // Built first, so that it quotes the text as the user wrote it.
  const std::string problem = text + " is not a size above 0 (a whole number of bytes, or of KB, MB, GB or TB)";
  // This view and the unit cut from it point into text, so text must not change until both have
  // been used.
  const std::string_view whole = text;
  // find_first_not_of gives npos when there are digits only; the minimum turns that into the
  // length and leaves the unit empty.
  const std::size_t digits = std::min(whole.find_first_not_of("0123456789"), whole.size());
  std::string_view unit = whole.substr(digits);
  // One space is allowed, as in "10 MB"; a second one would stay in the unit and match nothing.
  if (unit.starts_with(' ')) unit.remove_prefix(1);
  std::uint64_t number = 0;
  const auto [stopped, error] = std::from_chars(whole.data(), whole.data() + digits, number);
  const std::uint64_t factor = unitFactor(unit);
  if (digits == 0 || number == 0 || factor == 0) return problem;
  if (error != std::errc() || number > UINT64_MAX / factor) return text + " is larger than a size can be (16 EB)";
  // "10 MB" becomes 10 * 1048576, written as "10485760".
  text = std::to_string(number * factor);
  return {};
}

std::string checkHttpsUrl(const std::string& text) {
  return net::isHttpsUrl(text) ? std::string() : text + " is not an https URL";
}

std::string checkReadableFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const host::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.isOpen()) return path + ": " + std::strerror(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return path + ": " + std::strerror(errno);
  // Opening a directory read-only succeeds, so it has to be refused separately.
  if (S_ISDIR(status.st_mode)) return path + ": " + std::strerror(EISDIR);
  return {};
}

std::string checkDatabaseUrl(const std::string& url) {
  if (!receiver::isPostgresUrl(url) || !receiver::isReadablePostgresUrl(url)) {
    // The message is printed on the terminal, so the URL goes through urlWithoutSecrets first.
    return receiver::urlWithoutSecrets(url) + " is not a postgresql:// connection URL";
  }
  return {};
}

std::string checkBundleIdentifier(const std::string& text) {
  // The empty text needs its own test, as all_of is true for an empty range. The ranges are
  // spelled out so that the locale has no say in what a letter is.
  const bool valid = !text.empty() && text.size() <= 255 && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  return valid ? std::string() : text + " is not a bundle identifier (1 to 255 letters, digits, \".\" and \"-\")";
}

}  // namespace orn::tools
