/*
 * Reads and checks a viewer token, then decides who has access, by that token or by a session
 * opened after login. Token and session identifiers are both turned into SHA-256 digests before
 * they are stored or looked up. mutex_ guards the session map alone; the token's digest never
 * changes after construction, so isToken() takes no lock.
 */
#include "orrindel/viewer/viewer_access.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "platform/kernel/bounded_file.h"

namespace orn::tools::viewer {
namespace {

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view text) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// Accepts '!' to '~'. Bytes from 0x80 up fail one of the two tests, whether char is signed or not.
bool isTokenCharacter(char c) { return c > ' ' && c < 0x7F; }

}  // namespace

std::optional<std::string> readViewerToken(const std::filesystem::path& file, std::string& whyNot) {
  // The two extra bytes leave room for "\r\n" after a token of full length.
  std::optional<std::string> text = kernel::readFileAtMost(file, kLongestToken + 2, whyNot);
  if (!text) return std::nullopt;
  // The order matters: "\r\n" ends in '\n', so the '\r' shows only once that is gone. One line
  // break is dropped; a second stays and fails the character check.
  if (text->ends_with('\n')) text->pop_back();
  if (text->ends_with('\r')) text->pop_back();
  if (text->size() < kShortestToken || text->size() > kLongestToken || !std::ranges::all_of(*text, isTokenCharacter)) {
    whyNot = "a viewer token is one line of " + std::to_string(kShortestToken) + " to " + std::to_string(kLongestToken) +
             " printable ASCII characters without spaces";
    return std::nullopt;
  }
  return text;
}

ViewerAccess::ViewerAccess(std::string_view token, Clock now, std::chrono::seconds sessionLifetime,
                           std::size_t mostSessions)
    : token_(sha256(token)), now_(std::move(now)), sessionLifetime_(sessionLifetime), mostSessions_(mostSessions) {}

bool ViewerAccess::isToken(std::string_view candidate) const {
  // Digests of equal length, compared without an early exit: the time says nothing of the token.
  const Digest digest = sha256(candidate);
  return CRYPTO_memcmp(digest.data(), token_.data(), digest.size()) == 0;
}

std::string ViewerAccess::openSession() {
  std::array<unsigned char, 32> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) throw std::runtime_error("no random bytes for a session");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string identifier;
  for (const unsigned char byte : random) {
    // High half first: byte 0xA7 becomes "a7".
    identifier += kHex[byte >> 4];
    identifier += kHex[byte & 0x0F];
  }
  const std::lock_guard lock(mutex_);
  const auto now = now_();
  // Ended sessions go first, so that a live one is closed only when the map is full of live ones.
  std::erase_if(sessions_, [&](const auto& session) { return session.second <= now; });
  if (sessions_.size() >= mostSessions_) {
    sessions_.erase(std::min_element(sessions_.begin(), sessions_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  // The map gets only the digest; the identifier itself leaves with the caller.
  sessions_[sha256(identifier)] = now + sessionLifetime_;
  return identifier;
}

bool ViewerAccess::isSession(std::string_view identifier) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(sha256(identifier));
  if (found == sessions_.end()) return false;
  // The end is fixed at login and use does not extend it. A session is already over at the exact
  // moment of its end, as in openSession().
  if (found->second <= now_()) {
    sessions_.erase(found);
    return false;
  }
  return true;
}

// An unknown identifier is no error; erase then does nothing.
void ViewerAccess::closeSession(std::string_view identifier) {
  const std::lock_guard lock(mutex_);
  sessions_.erase(sha256(identifier));
}

}  // namespace orn::tools::viewer
