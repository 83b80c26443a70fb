/*
 * Turns a runtime value into tagged bytes at the end of the writer's buffer. writeStandardValue
 * picks a tag from the value's class, then writes the payload through the size, alignment and byte
 * helpers. Elements of lists and maps go out as writeValue: messages and come back in through
 * writeValueMethod unless a subclass handles them. The buffer's length serves as the write
 * position, so padding depends on everything appended before. Bytes already appended stay there
 * when a later element raises.
 */
#include "platform/flutter/standard_writer.h"

#include <bit>
#include <limits>
#include <string>

#include "platform/flutter/standard_codec.h"
#include "platform/flutter/standard_format.h"
#include "platform/flutter/typed_data.h"
#include "platform/foundation/array.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/foundation/value.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace detail {

// Also handed to NestingGuard as its failure callback, so its signature has to suit both uses.
void throwUnsupported(std::string_view what) {
  throw runtime::Exception(runtime::kInvalidArgumentException, "standard codec cannot write " + std::string(what));
}

}  // namespace detail

namespace {

using detail::Tag;
using detail::throwUnsupported;
using runtime::Object;
using runtime::SEL;

Tag typedListTag(TypedDataType type) {
  switch (type) {
    case TypedDataType::UInt8: return Tag::Uint8List;
    case TypedDataType::Int32: return Tag::Int32List;
    case TypedDataType::Int64: return Tag::Int64List;
    case TypedDataType::Float32: return Tag::Float32List;
    case TypedDataType::Float64: return Tag::Float64List;
  }
  // Reached only for an enum value outside the five above, such as one cast from an integer.
  throwUnsupported("a typed list of unknown type");
}

// The receiver arrives as a plain Object, so its C++ type is checked before use; one that is not a
// StandardWriter raises as if it lacked the selector.
StandardWriter& writerOf(Object* self, SEL cmd) {
  auto* writer = dynamic_cast<StandardWriter*>(self);
  if (writer == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *writer;
}

void writeByteMethod(Object* self, SEL cmd, std::uint8_t byte) { writerOf(self, cmd).writeByte(byte); }

void writeBytesMethod(Object* self, SEL cmd, const void* bytes, std::uint64_t length) {
  StandardWriter& writer = writerOf(self, cmd);
  // A null pointer is accepted with length 0, which writes nothing; with a positive length it
  // raises before the buffer is touched.
  if (length > 0 && bytes == nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException, "writeBytes:length: without bytes");
  }
  writer.writeBytes(std::span(static_cast<const std::byte*>(bytes), static_cast<std::size_t>(length)));
}

void writeSizeMethod(Object* self, SEL cmd, std::uint32_t size) { writerOf(self, cmd).writeSize(size); }

void writeAlignmentMethod(Object* self, SEL cmd, std::uint8_t alignment) {
  writerOf(self, cmd).writeAlignment(alignment);
}

void writeUTF8Method(Object* self, SEL cmd, Object* text) {
  StandardWriter& writer = writerOf(self, cmd);
  const auto* string = foundation::valueAs<foundation::String>(text);
  if (string == nullptr) throw runtime::Exception(runtime::kInvalidArgumentException, "writeUTF8: needs a string");
  writer.writeUTF8(*string);
}

// Calls the C++ method directly instead of sending writeValue: again, so a subclass that passes a
// value up to this implementation does not loop back into its own override.
void writeValueMethod(Object* self, SEL cmd, Object* value) { writerOf(self, cmd).writeStandardValue(value); }

}  // namespace

runtime::Class* standardWriterClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("FlutterStandardWriter", runtime::rootClass(), runtime::platformImagePath());
    // In these encodings the first number is the total argument size: self and the selector take
    // 16 bytes, and the byte argument takes a 4-byte slot, giving 20. They must match the C++
    // signatures above.
    registered->addMethod("writeByte:", &writeByteMethod, "v20@0:8C16");
    registered->addMethod("writeBytes:length:", &writeBytesMethod, "v32@0:8r^v16Q24");
    registered->addMethod("writeSize:", &writeSizeMethod, "v20@0:8I16");
    registered->addMethod("writeAlignment:", &writeAlignmentMethod, "v20@0:8C16");
    registered->addMethod("writeUTF8:", &writeUTF8Method, "v24@0:8@16");
    registered->addMethod("writeValue:", &writeValueMethod, "v24@0:8@16");
    return registered;
  }();
  return cls;
}

std::shared_ptr<StandardWriter> StandardWriter::create(runtime::Class* cls,
                                                       std::shared_ptr<foundation::MutableData> data) {
  if (cls == nullptr || !cls->isSubclassOf(standardWriterClass()) || !data) {
    throw runtime::Exception(runtime::kInvalidArgumentException,
                             "a standard writer needs a FlutterStandardWriter class and data to write to");
  }
  return runtime::make<StandardWriter>(cls, std::move(data));
}

template <class Unsigned>
void StandardWriter::writeLittleEndian(Unsigned value) {
  // Shifting puts the lowest byte first whatever the host's byte order: 0x0102 is written as 02
  // 01.
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) writeByte(static_cast<std::uint8_t>(value >> (8 * i)));
}

void StandardWriter::writeSize(std::size_t size) {
  // Values from kSize16 up are markers in the first byte, so 253 is the largest size that fits in
  // one byte and 254 already needs the longer form.
  if (size < detail::kSize16) {
    writeByte(static_cast<std::uint8_t>(size));
  } else if (size <= std::numeric_limits<std::uint16_t>::max()) {
    // A size of 300 (0x012C) becomes the marker followed by 2C 01.
    writeByte(detail::kSize16);
    writeLittleEndian(static_cast<std::uint16_t>(size));
  } else if (size <= std::numeric_limits<std::uint32_t>::max()) {
    writeByte(detail::kSize32);
    writeLittleEndian(static_cast<std::uint32_t>(size));
  } else {
    throwUnsupported("a size of " + std::to_string(size));
  }
}

void StandardWriter::writeAlignment(std::size_t alignment) {
  // Zero would make the remainder below a division by zero, and writeAlignment: can pass it. With
  // an alignment of 8, a length of 10 gets six zero bytes and a length of 16 gets none.
  if (alignment == 0) return;
  while (data_->length() % alignment != 0) writeByte(0);
}

void StandardWriter::writeUTF8(const foundation::String& text) {
  const std::string& utf8 = text.utf8();
  // The size counts UTF-8 bytes, not characters: "é" is written with size 2.
  writeSize(utf8.size());
  writeBytes(std::as_bytes(std::span(utf8.data(), utf8.size())));
}

void StandardWriter::writeElement(Object* element) {
  // Sent through the runtime so that a subclass's writeValue: sees the element; a direct call to
  // writeStandardValue would reject a custom value inside a list.
  runtime::send<void(Object*)>(this, runtime::sel("writeValue:"), element);
}

void StandardWriter::writeStandardValue(Object* value) {
  // Lives until the function returns, so elements written below count as one level deeper. The
  // limit also ends the recursion for a list that contains itself.
  const detail::NestingGuard nesting(depth_, kMaxNestingDepth, &detail::throwUnsupported);
  auto writeTag = [this](Tag tag) { writeByte(static_cast<std::uint8_t>(tag)); };
  // A null pointer and the Null object get the same tag, so the output does not tell them apart.
  if (value == nullptr || foundation::valueAs<foundation::Null>(value) != nullptr) {
    writeTag(Tag::Null);
  } else if (const auto* number = foundation::valueAs<foundation::Number>(value)) {
    switch (number->kind()) {
      case foundation::Number::Kind::Boolean: writeTag(number->boolValue() ? Tag::True : Tag::False); break;
      case foundation::Number::Kind::Floating:
        writeTag(Tag::Float64);
        // Padding comes after the tag and counts from the start of the data. In an empty buffer
        // the tag is at 0, seven zeros follow and the double starts at 8.
        writeAlignment(sizeof(double));
        writeLittleEndian(std::bit_cast<std::uint64_t>(number->doubleValue()));
        break;
      case foundation::Number::Kind::Signed:
      case foundation::Number::Kind::Unsigned: {
        // From 9223372036854775808 up, an unsigned number has no int64 equivalent, so it raises
        // before any byte of this value is written.
        if (number->kind() == foundation::Number::Kind::Unsigned &&
            number->uint64Value() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          throwUnsupported("the unsigned integer " + std::to_string(number->uint64Value()));
        }
        const std::int64_t integer = number->int64Value();
        // The value alone picks the width, not how the number was made: 2147483647 goes out as
        // Int32, 2147483648 as Int64. Neither is padded, unlike the double.
        if (integer >= std::numeric_limits<std::int32_t>::min() &&
            integer <= std::numeric_limits<std::int32_t>::max()) {
          writeTag(Tag::Int32);
          // The conversion to unsigned keeps the two's complement bits, so -1 becomes four FF
          // bytes.
          writeLittleEndian(static_cast<std::uint32_t>(integer));
        } else {
          writeTag(Tag::Int64);
          writeLittleEndian(static_cast<std::uint64_t>(integer));
        }
        break;
      }
    }
  } else if (const auto* string = foundation::valueAs<foundation::String>(value)) {
    writeTag(Tag::String);
    writeUTF8(*string);
  } else if (const auto* data = foundation::valueAs<foundation::Data>(value)) {
    // Gives the same bytes as a UInt8 typed list, whose alignment of 1 adds no padding.
    writeTag(Tag::Uint8List);
    writeSize(data->length());
    writeBytes(data->bytes());
  } else if (const auto* typed = dynamic_cast<const TypedData*>(value)) {
    writeTag(typedListTag(typed->type()));
    // Counts elements, not bytes. Padding has to follow the size, whose own length varies: three
    // Int32 values in an empty buffer give a tag, the size 3, two zeros and 12 bytes.
    writeSize(typed->elementCount());
    writeAlignment(typed->elementSize());
    // Copies the elements as they are held, without the byte ordering that writeLittleEndian does.
    writeBytes(typed->data()->bytes());
  } else if (const auto* array = foundation::valueAs<foundation::Array>(value)) {
    writeTag(Tag::List);
    writeSize(array->count());
    for (const runtime::Id& element : array->elements()) writeElement(element.get());
  } else if (const auto* dictionary = foundation::valueAs<foundation::Dictionary>(value)) {
    writeTag(Tag::Map);
    // Counts pairs, so a size of 3 is followed by six values, each key directly before its entry.
    writeSize(dictionary->count());
    for (const auto& [key, entry] : dictionary->entries()) {
      writeElement(key.get());
      writeElement(entry.get());
    }
  } else {
    throwUnsupported("an instance of " + std::string(runtime::className(value)));
  }
}

}  // namespace orn::flutter
