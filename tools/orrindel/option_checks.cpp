#include "orrindel/option_checks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cmath>

#include "launch/file_descriptor.h"
#include "platform/net/https_url.h"
#include "receiver/postgres_report_store.h"
#include "receiver/report_store.h"

namespace orn::tools {

std::string checkSecondsAboveZero(const std::string& text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stopped, error] = std::from_chars(text.data(), end, seconds);
  if (error != std::errc() || stopped != end || !std::isfinite(seconds) || !(seconds > 0)) {
    return text + " is not a number of seconds greater than 0";
  }
  return {};
}

std::string checkHttpsUrl(const std::string& text) {
  return net::isHttpsUrl(text) ? std::string() : text + " is not an https URL";
}

std::string checkReadableFile(const std::string& path) {
  const host::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.isOpen()) return path + ": " + std::strerror(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return path + ": " + std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return path + ": " + std::strerror(EISDIR);
  return {};
}

std::string checkDatabaseUrl(const std::string& url) {
  if (!receiver::isPostgresUrl(url) || !receiver::isReadablePostgresUrl(url)) {
    return receiver::urlWithoutSecrets(url) + " is not a postgresql:// connection URL";
  }
  return {};
}

std::string checkBundleIdentifier(const std::string& text) {
  const bool valid = !text.empty() && text.size() <= 255 && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  return valid ? std::string() : text + " is not a bundle identifier (1 to 255 letters, digits, \".\" and \"-\")";
}

}  // namespace orn::tools
