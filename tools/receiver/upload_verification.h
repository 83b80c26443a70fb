#pragma once
// The server side of the upload protocol: which requests a report receiver takes, and the receipt
// it answers with. Kept apart from any HTTP server so that any receiver can use it.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orn::receiver {

inline constexpr std::string_view kReportPath = "/halvora-probe/api/v1/reports";
inline constexpr std::size_t kSmallestReport = 64;
inline constexpr std::size_t kLargestReport = 6'291'456;

// What arrived with one POST to the report path.
struct UploadRequest {
  std::string_view uploadCode;   // X-Probe-Code
  std::string_view contentType;  // Content-Type
  std::string_view reportId;     // X-Report-ID
  std::string_view digest;       // X-Report-SHA256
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

// In order: the upload code (403; compared in constant time), the content type (415), the report
// identifier as lower-case canonical UUID text (400), the size (413 above the largest report, 400
// below the smallest), the digest as the body's lower-case SHA-256 (400).
std::variant<ReceivedUpload, Refusal> verifyUpload(const UploadRequest& request, std::string_view expectedCode);

// The receipt that tells the probe its upload arrived whole: "ok" true, the byte count, and the
// report identifier and digest echoed.
nlohmann::ordered_json receiptFor(const ReceivedUpload& upload);

// The JSON body of a refusal: "ok" false and the reason.
std::string refusalBody(const Refusal& refusal);

// A new random upload code: 32 characters of the URL-safe Base64 alphabet, as deployed.
std::string freshUploadCode();

}  // namespace orn::receiver
