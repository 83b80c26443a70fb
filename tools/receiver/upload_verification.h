#pragma once
// The server side of the upload protocol: which requests a report receiver takes, and the receipt
// it answers with. Kept apart from any HTTP server so that any receiver can use it.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "receiver/upload_codes.h"

namespace orn::receiver {

inline constexpr std::string_view kReportPath = "/halvora-probe/api/v1/reports";
inline constexpr std::size_t kSmallestReport = 64;
inline constexpr std::size_t kLargestReport = 6'291'456;

// Canonical UUID text in lower case, as report identifiers are sent.
bool isLowerCaseUuid(std::string_view text);

// The header fields of one POST to the report path.
struct UploadHeaders {
  std::string_view uploadCode;   // X-Probe-Code
  std::string_view contentType;  // Content-Type
  std::string_view reportId;     // X-Report-ID
  std::string_view digest;       // X-Report-SHA256
};

// What arrived with one POST to the report path.
struct UploadRequest {
  UploadHeaders headers;
  std::string_view body;
};

// An upload that passed every check.
struct ReceivedUpload {
  std::string reportId;
  std::string digest;
  std::string body;
  // The names of the header fields the request carried, in no particular order; the values stay
  // out, as one of them is the upload code. Filled in by the HTTP server that received it.
  std::vector<std::string> headerNames;
};

struct Refusal {
  int status;
  std::string reason;  // never repeats the code that was offered
};

// The checks that need no body, in order: the upload code (403), the content type (415), the
// report identifier as lower-case canonical UUID text (400), the digest as 64 lower-case
// hexadecimal characters (400). Gives which of `codes` was offered.
std::variant<std::size_t, Refusal> checkUploadHeaders(const UploadHeaders& headers, const UploadCodes& codes);

// A report of `size` bytes: 413 above the largest report, 400 below the smallest. Also serves a
// declared length, before any of the body is read.
std::optional<Refusal> checkReportSize(std::uint64_t size);

// 400 when the body's digest is not the one its header announced.
std::optional<Refusal> checkBodyDigest(std::string_view bodyDigest, std::string_view announcedDigest);

// All of the above, in that order, for a request whose body is all there.
std::variant<ReceivedUpload, Refusal> verifyUpload(const UploadRequest& request, const UploadCodes& codes);

// The receipt that tells the probe its upload arrived whole: "ok" true, the byte count, and the
// report identifier and digest echoed.
nlohmann::ordered_json receiptFor(const ReceivedUpload& upload);
nlohmann::ordered_json receiptFor(std::string_view reportId, std::string_view digest, std::uint64_t bytes);

// The JSON body of a refusal: "ok" false and the reason.
std::string refusalBody(const Refusal& refusal);

// A new random upload code: 32 characters of the URL-safe Base64 alphabet, as deployed.
std::string freshUploadCode();

}  // namespace orn::receiver
