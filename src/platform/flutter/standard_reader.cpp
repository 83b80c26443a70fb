/*
 * Decodes standard messages by moving one position forward through the data. Reads of bytes end in
 * readBytes, which checks the bounds and advances the position. A value goes from readValue
 * through a readValueOfType: send to readStandardValueOfType, and collections come back to
 * readValue by another send for each element, so a subclass can step in at either point and at any
 * depth. The position and the nesting depth are shared by all these calls, which makes the order
 * of reads part of the format.
 */
#include "platform/flutter/standard_reader.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/flutter/standard_codec.h"
#include "platform/flutter/standard_format.h"
#include "platform/flutter/typed_data.h"
#include "platform/foundation/array.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace detail {

void throwCorrupted(std::string_view what) {
  throw runtime::Exception(runtime::kInvalidArgumentException, "corrupted standard message: " + std::string(what));
}

}  // namespace detail

namespace {

using detail::Tag;
using detail::throwCorrupted;
using runtime::Object;
using runtime::SEL;

// The cast also fails for a null receiver. The throwing call must not return, as the reference is
// formed right after it.
StandardReader& readerOf(Object* self, SEL cmd) {
  auto* reader = dynamic_cast<StandardReader*>(self);
  if (reader == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *reader;
}

bool hasMoreMethod(Object* self, SEL cmd) { return readerOf(self, cmd).hasMore(); }
std::uint8_t readByteMethod(Object* self, SEL cmd) { return readerOf(self, cmd).readByte(); }

void readBytesMethod(Object* self, SEL cmd, void* destination, std::uint64_t length) {
  StandardReader& reader = readerOf(self, cmd);
  // The destination is checked before reading, so this failure leaves the position where it was. A
  // null destination is accepted for a length of 0.
  if (length > 0 && destination == nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException, "readBytes:length: without a destination");
  }
  const std::span<const std::byte> bytes = reader.readBytes(static_cast<std::size_t>(length));
  // An empty read skips memcpy, which must not be given a null pointer even for zero bytes.
  if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
}

std::uint32_t readSizeMethod(Object* self, SEL cmd) {
  // Sizes come from at most four bytes, so narrowing to 32 bits loses nothing.
  return static_cast<std::uint32_t>(readerOf(self, cmd).readSize());
}

void readAlignmentMethod(Object* self, SEL cmd, std::uint8_t alignment) {
  readerOf(self, cmd).readAlignment(alignment);
}

Object* readUTF8Method(Object* self, SEL cmd) { return runtime::autoreleased(readerOf(self, cmd).readUTF8()); }
Object* readValueMethod(Object* self, SEL cmd) { return runtime::autorelease(readerOf(self, cmd).readValue()); }

Object* readValueOfTypeMethod(Object* self, SEL cmd, std::uint8_t type) {
  // This calls the built-in decoding directly. Going through readValue instead would send
  // readValueOfType: again, and would consume a second type byte.
  return runtime::autorelease(readerOf(self, cmd).readStandardValueOfType(type));
}

// Collections cannot hold null: a null element is NSNull, as on the phone.
runtime::Id elementOrNull(runtime::Id value) {
  return value ? std::move(value) : runtime::Id(foundation::Null::shared());
}

}  // namespace

runtime::Class* standardReaderClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("FlutterStandardReader", runtime::rootClass(), runtime::platformImagePath());
    registered->addMethod("hasMore", &hasMoreMethod, "B16@0:8");
    registered->addMethod("readByte", &readByteMethod, "C16@0:8");
    registered->addMethod("readBytes:length:", &readBytesMethod, "v32@0:8^v16Q24");
    registered->addMethod("readSize", &readSizeMethod, "I16@0:8");
    registered->addMethod("readAlignment:", &readAlignmentMethod, "v20@0:8C16");
    registered->addMethod("readUTF8", &readUTF8Method, "@16@0:8");
    registered->addMethod("readValue", &readValueMethod, "@16@0:8");
    registered->addMethod("readValueOfType:", &readValueOfTypeMethod, "@20@0:8C16");
    return registered;
  }();
  return cls;
}

std::shared_ptr<StandardReader> StandardReader::create(runtime::Class* cls,
                                                       std::shared_ptr<const foundation::Data> data) {
  // The null test comes first because the next one calls through the pointer. Subclasses pass,
  // which is how custom readers are made.
  if (cls == nullptr || !cls->isSubclassOf(standardReaderClass()) || !data) {
    throw runtime::Exception(runtime::kInvalidArgumentException,
                             "a standard reader needs a FlutterStandardReader class and data to read");
  }
  return runtime::make<StandardReader>(cls, std::move(data));
}

// Returns a view into the data, not a copy, so it must not outlive the reader's data. Comparing
// with what remains avoids adding the count to the position, which could overflow. With 10 bytes
// and the position at 8, a count of 3 exceeds the 2 remaining and raises without moving the
// position.
std::span<const std::byte> StandardReader::readBytes(std::size_t count) {
  if (count > remaining()) {
    throwCorrupted("needs " + std::to_string(count) + " bytes at offset " + std::to_string(position_) + " of " +
                   std::to_string(data_->length()));
  }
  const std::span<const std::byte> taken = data_->bytes().subspan(position_, count);
  position_ += count;
  return taken;
}

std::uint8_t StandardReader::readByte() { return std::to_integer<std::uint8_t>(readBytes(1)[0]); }

template <class Unsigned>
Unsigned StandardReader::readLittleEndian() {
  const std::span<const std::byte> raw = readBytes(sizeof(Unsigned));
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    // The lowest byte comes first: 0x2C 0x01 gives 44 + 1 * 256 = 300. The outer cast is there
    // because a 16-bit operand is promoted to int by the shift.
    value |= static_cast<Unsigned>(std::to_integer<Unsigned>(raw[i]) << (8 * i));
  }
  return value;
}

// A first byte of 200 is the size itself, while 254 0x2C 0x01 means 300. A longer form holding a
// small number is accepted too.
std::size_t StandardReader::readSize() {
  const std::uint8_t first = readByte();
  switch (first) {
    case detail::kSize16: return readLittleEndian<std::uint16_t>();
    case detail::kSize32: return readLittleEndian<std::uint32_t>();
    default: return first;
  }
}

void StandardReader::readAlignment(std::size_t alignment) {
  // Zero means no alignment, and would otherwise divide by zero below.
  if (alignment == 0) return;
  const std::size_t misalignment = position_ % alignment;
  // At position 5 with alignment 4 the remainder is 1, so 3 bytes are skipped and reading goes on
  // at 8. The skipped bytes may hold anything, but they must exist.
  if (misalignment != 0) readBytes(alignment - misalignment);
}

std::shared_ptr<foundation::String> StandardReader::readUTF8() {
  // The size counts bytes, not characters.
  const std::span<const std::byte> text = readBytes(readSize());
  return runtime::make<foundation::String>(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

runtime::Id StandardReader::readValue() {
  // The guard lives until the value is complete, nested values included, and its destructor
  // restores the depth even when reading throws. The outermost value enters at depth 0 and one at
  // depth 64 is still accepted; the next level raises.
  const detail::NestingGuard nesting(depth_, kMaxNestingDepth, &detail::throwCorrupted);
  const std::uint8_t type = readByte();
  return runtime::retain(runtime::send<Object*(std::uint8_t)>(this, runtime::sel("readValueOfType:"), type));
}

// Sending readValue, where a direct call would do for this class, lets a subclass's own readValue
// handle elements too.
runtime::Id StandardReader::readElement() {
  return elementOrNull(runtime::retain(runtime::send<Object*()>(this, runtime::sel("readValue"))));
}

// The type byte must already have been consumed: the payload is read from the current position,
// and the error at the end reports the byte before it as the offending offset.
runtime::Id StandardReader::readStandardValueOfType(std::uint8_t type) {
  switch (static_cast<Tag>(type)) {
    case Tag::Null: return nullptr;
    case Tag::True: return foundation::Number::boolean(true);
    case Tag::False: return foundation::Number::boolean(false);
    case Tag::Int32:
      // The bits are reinterpreted as signed, so four 0xFF bytes give -1.
      return foundation::Number::of(static_cast<int>(static_cast<std::int32_t>(readLittleEndian<std::uint32_t>())));
    case Tag::Int64: return foundation::Number::of(static_cast<long long>(readLittleEndian<std::uint64_t>()));
    case Tag::Float64:
      // Padding follows the type byte. With the type at offset 0, reading stands at 1, skips 7
      // bytes and takes the number from 8 to 15.
      readAlignment(sizeof(double));
      return foundation::Number::of(std::bit_cast<double>(readLittleEndian<std::uint64_t>()));
    // A large integer stays text: the caller gets a string with its digits, not a number.
    case Tag::LargeInt:
    case Tag::String: return readUTF8();
    case Tag::Uint8List:
    case Tag::Int32List:
    case Tag::Int64List:
    case Tag::Float32List:
    case Tag::Float64List: return readTypedList(type);
    case Tag::List: return readList();
    case Tag::Map: return readMap();
  }
  // The switch has no default, so a type byte outside the enum, such as 128, ends up here unless a
  // subclass has handled it.
  throwCorrupted("unknown type " + std::to_string(type) + " at offset " + std::to_string(position_ - 1));
}

runtime::Id StandardReader::readTypedList(std::uint8_t type) {
  TypedDataType elementType = TypedDataType::UInt8;
  switch (static_cast<Tag>(type)) {
    case Tag::Int32List: elementType = TypedDataType::Int32; break;
    case Tag::Int64List: elementType = TypedDataType::Int64; break;
    case Tag::Float32List: elementType = TypedDataType::Float32; break;
    case Tag::Float64List: elementType = TypedDataType::Float64; break;
    default: break;
  }
  // The count is in elements and comes before the padding. An Int32List at offset 0 has its count
  // at 1, skips offsets 2 and 3, and starts its data at 4. Padding is read for an empty list as
  // well.
  const std::size_t count = readSize();
  const std::size_t width = elementSize(elementType);
  readAlignment(width);
  // Dividing what remains, not multiplying the count, cannot overflow. With 11 bytes left and a
  // width of 4, at most 2 elements fit, so a count of 3 raises.
  if (count > remaining() / width) throwCorrupted("typed list longer than the message");
  return TypedData::create(elementType, runtime::make<foundation::Data>(readBytes(count * width)));
}

runtime::Id StandardReader::readList() {
  const std::size_t count = readSize();
  // Every element takes at least its type byte: a larger count cannot be honest.
  if (count > remaining()) throwCorrupted("list longer than the message");
  std::vector<runtime::Id> elements;
  // Space is reserved only after the check above, so a tiny message claiming 4294967295 elements
  // raises before any memory is set aside for them.
  elements.reserve(count);
  for (std::size_t i = 0; i < count; ++i) elements.push_back(readElement());
  return runtime::make<foundation::Array>(std::move(elements));
}

runtime::Id StandardReader::readMap() {
  const std::size_t count = readSize();
  // An entry needs at least two type bytes, one for the key and one for the value, so 5 remaining
  // bytes allow at most 2 entries.
  if (count > remaining() / 2) throwCorrupted("map longer than the message");
  std::vector<foundation::Dictionary::Entry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The key is read in its own statement because C++ does not fix the order in which function
    // arguments are evaluated, and the key comes first in the message. Entries are passed on in
    // message order, with repeated keys left in.
    runtime::Id key = readElement();
    entries.emplace_back(std::move(key), readElement());
  }
  return runtime::make<foundation::Dictionary>(std::move(entries));
}

}  // namespace orn::flutter
