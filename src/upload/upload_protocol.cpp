/*
 * Turns an attempt into an HTTPS request and its completion into a verdict. The digest computed
 * before the request is made travels in a header and is compared again with the receipt, so
 * acceptance shows that the server answered for these very bytes. The functions keep no state
 * between calls; what links request and answer is the attempt passed to both.
 */
#include "upload/upload_protocol.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/crypto/sha256.h"
#include "platform/foundation/string.h"
#include "platform/json/parse.h"

bool ORNValidUploadCode(orn::runtime::Object* code) {
  const auto* value = orn::foundation::asValue(code);
  if (value == nullptr || value->valueKind() != orn::foundation::ValueKind::String) return false;
  // The cast relies on the kind check above. A character outside ASCII is refused too, as none of
  // its UTF-8 bytes is in the alphabet.
  const auto& text = static_cast<const orn::foundation::String*>(value)->utf8();
  // Every allowed character is ASCII, so bytes and characters count alike for a valid code.
  return text.size() >= orn::upload::kShortestUploadCode && text.size() <= orn::upload::kLongestUploadCode &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return orn::upload::kUploadCodeAlphabet.find(c) != std::string_view::npos; });
}

std::string ORNReportDigest(std::string_view body) { return orn::crypto::sha256Hex(body); }

orn::net::HttpsRequest ORNUploadRequest(const ORNUploadAttempt& attempt) {
  orn::net::HttpsRequest request;
  request.url = attempt.settings.endpoint;
  request.headers = {{"Content-Type", "application/json"},
                     {"X-Probe-Code", attempt.settings.uploadCode},
                     {"X-Report-ID", attempt.reportId},
                     {"X-Report-SHA256", attempt.digest}};
  // The body is shared with the attempt and the held report, not copied.
  request.body = attempt.body;
  request.extraCaFile = attempt.settings.extraCaFile;
  request.idleTimeout = std::chrono::seconds(30);
  request.totalTimeout = std::chrono::seconds(90);
  // Enough to see that a receipt is too long, and no more.
  request.maxResponseBytes = orn::upload::kLargestReceipt + 1;
  return request;
}

bool ORNValidReceipt(std::string_view body, int statusCode, std::string_view reportId, std::string_view digest,
                     std::size_t sentBytes) {
  if (statusCode != 200 && statusCode != 201) return false;
  // A receipt of 4097 bytes, the most the request lets in, is refused here before parsing.
  if (body.empty() || body.size() > orn::upload::kLargestReceipt) return false;
  const auto receipt = orn::json::parseStrict(body);
  if (!receipt || !receipt->is_object()) return false;

  const auto ok = receipt->find("ok");
  // Presence and type are tested before get(), which throws on a value of another type; the checks
  // below keep the same order.
  if (ok == receipt->end() || !ok->is_boolean() || !ok->get<bool>()) return false;
  const auto echoedId = receipt->find("reportId");
  if (echoedId == receipt->end() || !echoedId->is_string() || echoedId->get_ref<const std::string&>() != reportId) {
    return false;
  }
  const auto echoedDigest = receipt->find("sha256");
  if (echoedDigest == receipt->end() || !echoedDigest->is_string() ||
      echoedDigest->get_ref<const std::string&>() != digest) {
    return false;
  }
  const auto bytes = receipt->find("bytes");  // is_number() is false for booleans
  // Compared as double, so 2048 and 2048.0 both match. Report sizes are far below 2^53, so the
  // conversion is exact.
  return bytes != receipt->end() && bytes->is_number() && bytes->get<double>() == static_cast<double>(sentBytes);
}

ORNUploadOutcome ORNUploadOutcomeOf(const orn::net::HttpsCompletion& completion, const ORNUploadAttempt& attempt) {
  const int statusCode = completion.status.value_or(0);
  // The status is kept even with an error, so an answer that broke off after a 403 is still
  // classed as refused.
  if (completion.error) return ORNUploadOutcome{false, statusCode};
  const std::size_t sentBytes = attempt.body ? attempt.body->size() : 0;
  return ORNUploadOutcome{ORNValidReceipt(completion.body, statusCode, attempt.reportId, attempt.digest, sentBytes),
                          statusCode};
}

// A 201 whose receipt names another digest lands in the default, since its status alone explains
// nothing.
ORNUploadFailureClass ORNClassifyUploadFailure(int statusCode) {
  switch (statusCode) {
    case 403:
    case 429:
      return ORNUploadFailureClass::Refused;
    case 507:
      return ORNUploadFailureClass::ServerFull;
    default:
      return ORNUploadFailureClass::NotSent;
  }
}
