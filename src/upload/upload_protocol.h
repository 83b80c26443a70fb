#pragma once
// The upload protocol: one HTTPS POST of the report, bound to it by its identifier and SHA-256
// digest, and delivered only when the server's JSON receipt echoes them and the byte count.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/https_request.h"
#include "upload/upload_settings.h"

namespace orn::runtime {
class Object;
}

namespace orn::upload {

inline constexpr std::size_t kShortestUploadCode = 24;
inline constexpr std::size_t kLongestUploadCode = 96;
inline constexpr std::string_view kUploadCodeAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";  // URL-safe Base64
inline constexpr std::size_t kLargestReceipt = 4096;

}  // namespace orn::upload

// True only for a string object of 24 to 96 characters, every one from kUploadCodeAlphabet.
// Null and objects of any other class are false.
bool ORNValidUploadCode(orn::runtime::Object* code);

// SHA-256 of the report bytes, in one pass, as 64 lower-case hexadecimal characters.
std::string ORNReportDigest(std::string_view body);

// What one attempt sends, fixed when it starts: a retry sends the same bytes, identifier and digest.
struct ORNUploadAttempt {
  std::shared_ptr<const std::string> body;
  std::string reportId;  // lower-case canonical UUID text
  std::string digest;    // filled in once computed
  ORNUploadSettings settings;
};

// The request of an attempt: POST to the endpoint with "Content-Type", "X-Probe-Code",
// "X-Report-ID" and "X-Report-SHA256" in that order, the body unchanged, 30 s idle and 90 s total
// time-outs, and an answer read no further than one byte past the largest receipt.
orn::net::HttpsRequest ORNUploadRequest(const ORNUploadAttempt& attempt);

// The receipt check, step by step; the first failing step makes it false:
// status 200 or 201; a body of 1 to 4096 bytes (a longer one is not parsed); strict JSON whose top
// level is an object; "ok" the boolean true; "reportId" and "sha256" exactly those sent (case
// matters); "bytes" a number, not a boolean, equal to the sent byte count.
bool ORNValidReceipt(std::string_view body, int statusCode, std::string_view reportId, std::string_view digest,
                     std::size_t sentBytes);

struct ORNUploadOutcome {
  bool accepted = false;
  int statusCode = 0;  // 0 when no HTTP answer arrived
};

// A transport error (time-out, cancellation, TLS, no network) is never accepted and its receipt is
// not examined; otherwise the receipt check decides.
ORNUploadOutcome ORNUploadOutcomeOf(const orn::net::HttpsCompletion& completion, const ORNUploadAttempt& attempt);

enum class ORNUploadFailureClass { Refused, ServerFull, NotSent };

// Why a failed attempt failed, for its status text: 403 and 429 refused, 507 server full, and any
// other code (0, a 2xx with a bad receipt, 3xx, 5xx) not sent.
ORNUploadFailureClass ORNClassifyUploadFailure(int statusCode);
