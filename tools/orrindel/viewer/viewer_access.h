#pragma once
// Who may read reports through the receiver's web view: the holders of its token (never the
// upload code), shown in an "Authorization: Bearer" header, or given once at the login form in
// exchange for a session whose identifier travels in a cookie. The token is kept only as its
// SHA-256 digest and compared in constant time; sessions are kept in memory by the digest of
// their identifier, and end after their lifetime.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orn::tools::viewer {

// A token is one line of 24 to 512 printable ASCII characters without spaces.
inline constexpr std::size_t kShortestToken = 24;
inline constexpr std::size_t kLongestToken = 512;

// The token in `file` (a line break at its end does not count); nullopt with the reason when the
// file cannot be read or does not hold a token.
std::optional<std::string> readViewerToken(const std::filesystem::path& file, std::string& whyNot);

class ViewerAccess {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ViewerAccess(std::string_view token, Clock now, std::chrono::seconds sessionLifetime = std::chrono::hours(12),
               std::size_t mostSessions = 1024);

  // True when `candidate` is the token; takes the same time whatever it holds.
  bool isToken(std::string_view candidate) const;

  // A new session's identifier: 64 hexadecimal characters from the system's random source. When
  // mostSessions are open, the one that ends first is closed.
  std::string openSession();

  // True for the identifier of an open session that has not ended.
  bool isSession(std::string_view identifier);

  void closeSession(std::string_view identifier);

  std::chrono::seconds sessionLifetime() const { return sessionLifetime_; }

 private:
  using Digest = std::array<unsigned char, 32>;

  const Digest token_;
  const Clock now_;
  const std::chrono::seconds sessionLifetime_;
  const std::size_t mostSessions_;
  std::mutex mutex_;
  std::map<Digest, std::chrono::steady_clock::time_point> sessions_;  // guarded by mutex_: digest to end
};

}  // namespace orn::tools::viewer
