#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/flutter/standard_codec_io.h"
#include "platform/flutter/typed_data.h"
#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/exception.h"

namespace orn::flutter::detail {

namespace {

// Collections cannot hold null: a null element is NSNull, as on the phone.
runtime::Id elementOrNull(runtime::Id value) {
  return value ? std::move(value) : runtime::Id(foundation::Null::shared());
}

}  // namespace

void throwCorrupted(std::string_view what) {
  throw runtime::Exception(runtime::kInvalidArgumentException, "corrupted standard message: " + std::string(what));
}

std::span<const std::byte> StandardReader::take(std::size_t count) {
  if (count > bytes_.size() - position_) {
    throwCorrupted("needs " + std::to_string(count) + " bytes at offset " + std::to_string(position_) + " of " +
                   std::to_string(bytes_.size()));
  }
  const std::span<const std::byte> taken = bytes_.subspan(position_, count);
  position_ += count;
  return taken;
}

std::uint8_t StandardReader::readByte() { return std::to_integer<std::uint8_t>(take(1)[0]); }

template <class Unsigned>
Unsigned StandardReader::readLittleEndian() {
  const std::span<const std::byte> raw = take(sizeof(Unsigned));
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    value |= static_cast<Unsigned>(std::to_integer<Unsigned>(raw[i]) << (8 * i));
  }
  return value;
}

std::size_t StandardReader::readSize() {
  const std::uint8_t first = readByte();
  switch (first) {
    case kSize16: return readLittleEndian<std::uint16_t>();
    case kSize32: return readLittleEndian<std::uint32_t>();
    default: return first;
  }
}

void StandardReader::alignTo(std::size_t alignment) {
  const std::size_t misalignment = position_ % alignment;
  if (misalignment != 0) take(alignment - misalignment);
}

runtime::Id StandardReader::readValue(std::size_t depth) {
  if (depth > kMaxNestingDepth) throwCorrupted("collections nested deeper than " + std::to_string(kMaxNestingDepth));
  const auto tag = static_cast<Tag>(readByte());
  switch (tag) {
    case Tag::Null: return nullptr;
    case Tag::True: return foundation::Number::boolean(true);
    case Tag::False: return foundation::Number::boolean(false);
    case Tag::Int32:
      return foundation::Number::of(static_cast<int>(static_cast<std::int32_t>(readLittleEndian<std::uint32_t>())));
    case Tag::Int64: return foundation::Number::of(static_cast<long long>(readLittleEndian<std::uint64_t>()));
    case Tag::Float64:
      alignTo(sizeof(double));
      return foundation::Number::of(std::bit_cast<double>(readLittleEndian<std::uint64_t>()));
    case Tag::LargeInt:
    case Tag::String: {
      const std::span<const std::byte> text = take(readSize());
      return runtime::make<foundation::String>(
          std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    }
    case Tag::Uint8List:
    case Tag::Int32List:
    case Tag::Int64List:
    case Tag::Float32List:
    case Tag::Float64List: return readTypedList(tag);
    case Tag::List: return readList(depth);
    case Tag::Map: return readMap(depth);
  }
  throwCorrupted("unknown tag " + std::to_string(static_cast<unsigned>(tag)) + " at offset " +
                 std::to_string(position_ - 1));
}

runtime::Id StandardReader::readTypedList(Tag tag) {
  TypedDataType type = TypedDataType::UInt8;
  switch (tag) {
    case Tag::Int32List: type = TypedDataType::Int32; break;
    case Tag::Int64List: type = TypedDataType::Int64; break;
    case Tag::Float32List: type = TypedDataType::Float32; break;
    case Tag::Float64List: type = TypedDataType::Float64; break;
    default: break;
  }
  const std::size_t count = readSize();
  const std::size_t width = elementSize(type);
  alignTo(width);
  if (count > (bytes_.size() - position_) / width) throwCorrupted("typed list longer than the message");
  auto data = runtime::make<foundation::Data>(take(count * width));
  return TypedData::create(type, std::move(data));
}

runtime::Id StandardReader::readList(std::size_t depth) {
  const std::size_t count = readSize();
  // Every element takes at least its tag byte: a larger count cannot be honest.
  if (count > bytes_.size() - position_) throwCorrupted("list longer than the message");
  std::vector<runtime::Id> elements;
  elements.reserve(count);
  for (std::size_t i = 0; i < count; ++i) elements.push_back(elementOrNull(readValue(depth + 1)));
  return runtime::make<foundation::Array>(std::move(elements));
}

runtime::Id StandardReader::readMap(std::size_t depth) {
  const std::size_t count = readSize();
  if (count > (bytes_.size() - position_) / 2) throwCorrupted("map longer than the message");
  std::vector<foundation::Dictionary::Entry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    runtime::Id key = elementOrNull(readValue(depth + 1));
    entries.emplace_back(std::move(key), elementOrNull(readValue(depth + 1)));
  }
  return runtime::make<foundation::Dictionary>(std::move(entries));
}

}  // namespace orn::flutter::detail
