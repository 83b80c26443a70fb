#include "receiver/upload_verification.h"

#include <openssl/crypto.h>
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

bool sameCode(std::string_view offered, std::string_view expected) {
  return !expected.empty() && offered.size() == expected.size() &&
         CRYPTO_memcmp(offered.data(), expected.data(), expected.size()) == 0;
}

bool isJsonMediaType(std::string_view contentType) {
  std::string_view mediaType = contentType.substr(0, contentType.find(';'));
  while (!mediaType.empty() && mediaType.back() == ' ') mediaType.remove_suffix(1);
  constexpr std::string_view kJson = "application/json";
  return std::equal(mediaType.begin(), mediaType.end(), kJson.begin(), kJson.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool isLowerCaseUuid(std::string_view text) {
  const auto parsed = uuid::Uuid::parse(text);
  return parsed && parsed->lower() == text;
}

}  // namespace

std::variant<ReceivedUpload, Refusal> verifyUpload(const UploadRequest& request, std::string_view expectedCode) {
  if (!sameCode(request.uploadCode, expectedCode)) return Refusal{403, "upload code refused"};
  if (!isJsonMediaType(request.contentType)) return Refusal{415, "a report is application/json"};
  if (!isLowerCaseUuid(request.reportId)) return Refusal{400, "X-Report-ID is not a lower-case UUID"};
  if (request.body.size() > kLargestReport) return Refusal{413, "report larger than 6291456 bytes"};
  if (request.body.size() < kSmallestReport) return Refusal{400, "report smaller than 64 bytes"};
  std::string digest = crypto::sha256Hex(request.body);
  if (digest != request.digest) return Refusal{400, "X-Report-SHA256 does not match the body"};
  return ReceivedUpload{std::string(request.reportId), std::move(digest), std::string(request.body), {}};
}

nlohmann::ordered_json receiptFor(const ReceivedUpload& upload) {
  return nlohmann::ordered_json{
      {"ok", true}, {"reportId", upload.reportId}, {"sha256", upload.digest}, {"bytes", upload.body.size()}};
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
  for (const unsigned char byte : random) code += kAlphabet[byte % kAlphabet.size()];  // 64 divides 256: unbiased
  return code;
}

}  // namespace orn::receiver
