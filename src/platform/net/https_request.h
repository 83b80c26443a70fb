#pragma once
// What one HTTPS exchange sends and what it delivers back.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orn::net {

inline constexpr std::chrono::milliseconds kDefaultIdleTimeout{30'000};
inline constexpr std::chrono::milliseconds kDefaultTotalTimeout{90'000};
inline constexpr std::size_t kDefaultMaxResponseBytes = 64 * 1024;
inline constexpr std::size_t kLargestExtraCaFile = 1024 * 1024;

// A POST request: the only exchange the device makes.
struct HttpsRequest {
  std::string url;  // https only; anything else fails with UnsupportedUrl
  // Sent in this order. Names and values holding CR, LF or NUL fail the request (InvalidRequest)
  // rather than letting a value smuggle in a header of its own. Besides these the exchange sends
  // only what HTTP needs (Host, Content-Length): no "Expect", so the body follows the header
  // fields at once whatever its size, and no "Accept".
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent unchanged; shared so that a large body is never copied. Null sends an empty body.
  std::shared_ptr<const std::string> body;
  // A PEM file of certificates trusted in addition to the system trust store; empty for the
  // system store alone. A file larger than kLargestExtraCaFile is not read: the exchange fails
  // (TrustConfiguration) as for a file that cannot be read.
  std::string extraCaFile;
  // No byte in either direction for this long fails the exchange (connection set-up included).
  std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;
  // The whole exchange, from connecting to the last byte of the answer.
  std::chrono::milliseconds totalTimeout = kDefaultTotalTimeout;
  // At most this many bytes of the answer are kept; once more arrive the client stops reading,
  // so a hostile server cannot make the device buffer an unbounded answer.
  std::size_t maxResponseBytes = kDefaultMaxResponseBytes;
};

enum class TransportErrorKind {
  Cancelled,
  TimedOut,
  CannotConnect,          // name resolution, refused or unreachable connection
  UntrustedServer,        // the server's certificate or name did not verify
  SecureConnectionFailed, // any other TLS failure
  TrustConfiguration,     // the extra CA file could not be read, is too large or holds no certificate
  UnsupportedUrl,         // not an https URL, or malformed
  InvalidRequest,         // a header that cannot be sent as given
  Other,
};

struct TransportError {
  TransportErrorKind kind;
  std::string detail;  // for people reading diagnostics; never carries header values
};

struct HttpsCompletion {
  // The answer's body as received (no decoding), at most maxResponseBytes.
  std::string body;
  // The server sent more than maxResponseBytes; reading stopped there. Not a transport error.
  bool bodyTruncated = false;
  // The HTTP status of the answer, when one arrived. A redirect is an answer: it is not followed.
  std::optional<int> status;
  std::optional<TransportError> error;
};

}  // namespace orn::net
