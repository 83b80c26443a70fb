#pragma once
// The value writer and reader behind the standard message and method codecs, which combine values
// with envelope bytes in one buffer. Internal to the Flutter framework.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/flutter/standard_codec.h"
#include "platform/runtime/object.h"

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

// Appends to a buffer whose first byte is the first byte of the message (alignment counts from it).
class StandardWriter {
 public:
  explicit StandardWriter(Bytes& out) noexcept : out_(out) {}

  void writeByte(std::uint8_t byte) { out_.push_back(static_cast<std::byte>(byte)); }
  void writeValue(runtime::Object* value) { writeValue(value, 0); }

 private:
  void writeValue(runtime::Object* value, std::size_t depth);
  void writeTag(Tag tag) { writeByte(static_cast<std::uint8_t>(tag)); }
  void writeSize(std::size_t size);
  void writeBytes(std::span<const std::byte> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void alignTo(std::size_t alignment);
  template <class Unsigned>
  void writeLittleEndian(Unsigned value);

  Bytes& out_;
};

// Reads from a message whose first byte is bytes[0]. Every read that would pass the end raises the
// runtime's invalid-argument exception.
class StandardReader {
 public:
  explicit StandardReader(std::span<const std::byte> bytes) noexcept : bytes_(bytes) {}

  bool hasMore() const noexcept { return position_ < bytes_.size(); }
  std::uint8_t readByte();
  runtime::Id readValue() { return readValue(0); }

 private:
  runtime::Id readValue(std::size_t depth);
  runtime::Id readTypedList(Tag tag);
  runtime::Id readList(std::size_t depth);
  runtime::Id readMap(std::size_t depth);
  std::size_t readSize();
  std::span<const std::byte> take(std::size_t count);
  void alignTo(std::size_t alignment);
  template <class Unsigned>
  Unsigned readLittleEndian();

  std::span<const std::byte> bytes_;
  std::size_t position_ = 0;
};

// Raises the runtime's invalid-argument exception for a message that cannot be decoded.
[[noreturn]] void throwCorrupted(std::string_view what);

}  // namespace orn::flutter::detail
