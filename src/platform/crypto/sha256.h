#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orn::crypto {

// SHA-256 digest of `data` as 64 lower-case hexadecimal characters.
std::string sha256Hex(std::span<const std::uint8_t> data);

// Same digest over the bytes of a text (no terminator, no encoding change).
std::string sha256Hex(std::string_view text);

}  // namespace orn::crypto
