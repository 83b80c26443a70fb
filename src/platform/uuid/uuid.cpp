/*
 * Wraps libuuid's generate, parse and unparse calls in a value type of 16 bytes, whose text form
 * is always the canonical one.
 */
#include "platform/uuid/uuid.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace orn::uuid {
namespace {

constexpr std::size_t kCanonicalLength = 36;

}  // namespace

Uuid Uuid::random() {
  Bytes bytes{};
  uuid_generate_random(bytes.data());
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // libuuid checks the exact length, the hyphen positions and every digit.
  if (text.size() != kCanonicalLength) {
    return std::nullopt;
  }
  Bytes bytes{};
  // The range form takes an end pointer, because a string_view need not end in a null character.
  if (uuid_parse_range(text.data(), text.data() + text.size(), bytes.data()) != 0) {
    return std::nullopt;
  }
  return Uuid(bytes);
}

Uuid Uuid::fromBytes(std::span<const std::uint8_t, kByteCount> bytes) {
  Bytes copy{};
  std::ranges::copy(bytes, copy.begin());
  return Uuid(copy);
}

std::string Uuid::upper() const {
  // One character more than the text, for the terminating null that libuuid writes; the returned
  // string leaves it out.
  std::array<char, kCanonicalLength + 1> text{};
  uuid_unparse_upper(bytes_.data(), text.data());
  return std::string(text.data(), kCanonicalLength);
}

std::string Uuid::lower() const {
  std::array<char, kCanonicalLength + 1> text{};
  uuid_unparse_lower(bytes_.data(), text.data());
  return std::string(text.data(), kCanonicalLength);
}

}  // namespace orn::uuid
