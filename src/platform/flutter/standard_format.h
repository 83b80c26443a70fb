#pragma once
// The type bytes and size markers of the standard message codec's format, shared by its reader and
// writer. Internal to the Flutter framework.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orn::flutter::detail {

enum class Tag : std::uint8_t {
  Null = 0,
  True = 1,
  False = 2,
  Int32 = 3,
  Int64 = 4,
  LargeInt = 5,
  Float64 = 6,
  String = 7,
  Uint8List = 8,
  Int32List = 9,
  Int64List = 10,
  Float64List = 11,
  List = 12,
  Map = 13,
  Float32List = 14,
};

// A size below kSize16 is its own byte; larger ones follow one of these markers, little-endian.
inline constexpr std::uint8_t kSize16 = 254;
inline constexpr std::uint8_t kSize32 = 255;

// The runtime's invalid-argument exception for a message that cannot be decoded.
[[noreturn]] void throwCorrupted(std::string_view what);
// The runtime's invalid-argument exception for a value that cannot be encoded.
[[noreturn]] void throwUnsupported(std::string_view what);

// Counts the values being read or written around the current one, whatever way the reader or
// writer is re-entered, and refuses, through `refuse`, a value nested deeper than `deepest`.
class NestingGuard {
 public:
  using Refusal = void (*)(std::string_view what);
  NestingGuard(std::size_t& depth, std::size_t deepest, Refusal refuse) : depth_(depth) {
    if (depth_ > deepest) {
      refuse("values nested deeper than " + std::to_string(deepest));
    }
    ++depth_;
  }
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  std::size_t& depth_;
};

}  // namespace orn::flutter::detail
