/*
 * Decides whether an upload is accepted and builds the JSON for either answer. verifyUpload runs
 * the header, size and digest checks in turn and stops at the first Refusal; the same checks can
 * be called singly while a request is still arriving. An accepted upload is copied out of the
 * request's views into a ReceivedUpload, from which the receipt is made.
 */
#include "receiver/upload_verification.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "platform/crypto/sha256.h"
#include "platform/json/serialize.h"
#include "platform/uuid/uuid.h"

namespace orn::receiver {
namespace {

// Ignores parameters and letter case: "Application/JSON ; charset=utf-8" is cut at the semicolon,
// trimmed and accepted. The four-iterator std::equal also compares lengths, so a mere prefix
// fails.
bool isJsonMediaType(std::string_view contentType) {
  std::string_view mediaType = contentType.substr(0, contentType.find(';'));
  while (!mediaType.empty() && mediaType.back() == ' ') mediaType.remove_suffix(1);
  constexpr std::string_view kJson = "application/json";
  return std::equal(mediaType.begin(), mediaType.end(), kJson.begin(), kJson.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool isLowerCaseHexDigest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool isLowerCaseUuid(std::string_view text) {
  const auto parsed = uuid::Uuid::parse(text);
  // Comparing with the parsed value's own lower-case form rejects any other spelling the parser
  // may accept.
  return parsed && parsed->lower() == text;
}

std::variant<std::size_t, Refusal> checkUploadHeaders(const UploadHeaders& headers, const UploadCodes& codes) {
  // The code is checked first, so a sender without a valid one gets 403 whatever the other fields
  // hold.
  const std::optional<std::size_t> code = codes.match(headers.uploadCode);
  if (!code) return Refusal{403, "upload code refused"};
  if (!isJsonMediaType(headers.contentType)) return Refusal{415, "a report is application/json"};
  if (!isLowerCaseUuid(headers.reportId)) return Refusal{400, "X-Report-ID is not a lower-case UUID"};
  if (!isLowerCaseHexDigest(headers.digest)) {
    return Refusal{400, "X-Report-SHA256 is not 64 lower-case hexadecimal digits"};
  }
  return *code;
}

// Both bounds are inclusive: 64 and 6291456 bytes pass. The messages spell the limits out, so they
// must change along with the constants.
std::optional<Refusal> checkReportSize(std::uint64_t size) {
  if (size > kLargestReport) return Refusal{413, "report larger than 6291456 bytes"};
  if (size < kSmallestReport) return Refusal{400, "report smaller than 64 bytes"};
  return std::nullopt;
}

std::optional<Refusal> checkBodyDigest(std::string_view bodyDigest, std::string_view announcedDigest) {
  // A plain text comparison, which works because checkUploadHeaders has limited the announced
  // digest to lower-case hexadecimal.
  if (bodyDigest != announcedDigest) return Refusal{400, "X-Report-SHA256 does not match the body"};
  return std::nullopt;
}

std::variant<ReceivedUpload, Refusal> verifyUpload(const UploadRequest& request, const UploadCodes& codes) {
  if (auto code = checkUploadHeaders(request.headers, codes); auto* refusal = std::get_if<Refusal>(&code)) {
    return std::move(*refusal);
  }
  // The size is checked before hashing, so no time goes into digesting a body that is refused
  // anyway.
  if (auto refusal = checkReportSize(request.body.size())) return std::move(*refusal);
  std::string digest = crypto::sha256Hex(request.body);
  if (auto refusal = checkBodyDigest(digest, request.headers.digest)) return std::move(*refusal);
  return ReceivedUpload{std::string(request.headers.reportId), std::move(digest), std::string(request.body), {}};
}

nlohmann::ordered_json receiptFor(const ReceivedUpload& upload) {
  return receiptFor(upload.reportId, upload.digest, upload.body.size());
}

nlohmann::ordered_json receiptFor(std::string_view reportId, std::string_view digest, std::uint64_t bytes) {
  // ordered_json keeps the fields in the order written here.
  return nlohmann::ordered_json{{"ok", true}, {"bytes", bytes}, {"reportId", reportId}, {"sha256", digest}};
}

std::string refusalBody(const Refusal& refusal) {
  return json::dumpCompact(nlohmann::ordered_json{{"ok", false}, {"error", refusal.reason}});
}

std::string freshUploadCode() {
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
  constexpr std::size_t kLength = 32;
  std::array<unsigned char, kLength> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw std::runtime_error("no random bytes for an upload code");
  }
  std::string code;
  code.reserve(kLength);
  // Each byte yields one character, so a code carries 32 * 6 = 192 random bits; byte 200, for
  // example, gives index 8, the letter i.
  for (const unsigned char byte : random) code += kAlphabet[byte % kAlphabet.size()];  // 64 divides 256: unbiased
  return code;
}

}  // namespace orn::receiver
