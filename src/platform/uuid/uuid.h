#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orn::uuid {

// A 128-bit universally unique identifier, held as its 16 bytes in text order.
class Uuid {
 public:
  static constexpr std::size_t kByteCount = 16;
  using Bytes = std::array<std::uint8_t, kByteCount>;

  // A new version-4 (random) identifier.
  static Uuid random();

  // Canonical text only: 36 characters, 8-4-4-4-12 hexadecimal digits separated by hyphens,
  // digits in upper or lower case. Braces, "urn:uuid:" prefixes, missing hyphens and
  // surrounding white space are refused.
  static std::optional<Uuid> parse(std::string_view text);

  // Exactly 16 bytes; a longer identifier (such as a 20-byte build identifier) is cut by the
  // caller with `first<16>()`, so that the truncation is visible where it happens.
  static Uuid fromBytes(std::span<const std::uint8_t, kByteCount> bytes);

  // Canonical text, 36 characters.
  std::string upper() const;
  std::string lower() const;

  const Bytes& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  Bytes bytes_;
};

}  // namespace orn::uuid
