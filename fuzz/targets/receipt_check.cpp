// The upload's receipt check over any server answer. The input is four lines, then the body:
//   the HTTP status code, the report identifier and the digest that were sent, the sent byte count.
// An accepted receipt must be what the check promises: status 200 or 201, a body of at most
// kLargestReceipt bytes that is JSON echoing ok, the identifier, the digest and the byte count.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "fuzz_support.h"
#include "upload/upload_protocol.h"

namespace {

std::string_view takeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

template <class Integer>
Integer numberOf(std::string_view text) {
  Integer value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool echoes(const nlohmann::json& receipt, std::string_view reportId, std::string_view digest, std::size_t sentBytes) {
  if (!receipt.is_object()) return false;
  const auto ok = receipt.find("ok");
  const auto id = receipt.find("reportId");
  const auto sha = receipt.find("sha256");
  const auto bytes = receipt.find("bytes");
  if (ok == receipt.end() || id == receipt.end() || sha == receipt.end() || bytes == receipt.end()) return false;
  const bool bytesMatch = bytes->is_number_integer() ? bytes->get<std::int64_t>() >= 0 &&
                                                           bytes->get<std::uint64_t>() == sentBytes
                                                     : bytes->is_number_float() && bytes->get<double>() == double(sentBytes);
  return *ok == true && id->is_string() && id->get<std::string>() == reportId && sha->is_string() &&
         sha->get<std::string>() == digest && bytesMatch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = orn::fuzz::textOf({data, size});
  const int status = numberOf<int>(takeLine(input));
  const std::string_view reportId = takeLine(input);
  const std::string_view digest = takeLine(input);
  // Reports are far below 2^53 bytes, where every count is exact as a JSON double.
  const std::size_t sentBytes = numberOf<std::uint32_t>(takeLine(input));
  const std::string_view body = input;

  if (!ORNValidReceipt(body, status, reportId, digest, sentBytes)) return 0;
  orn::fuzz::require(status == 200 || status == 201, "an accepted receipt came with status 200 or 201");
  orn::fuzz::require(!body.empty() && body.size() <= orn::upload::kLargestReceipt, "an accepted receipt fits its bound");
  const nlohmann::json receipt = nlohmann::json::parse(body, nullptr, false);
  orn::fuzz::require(!receipt.is_discarded(), "an accepted receipt is JSON");
  orn::fuzz::require(echoes(receipt, reportId, digest, sentBytes), "an accepted receipt echoes what was sent");
  return 0;
}
