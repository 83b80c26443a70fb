#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/flutter/standard_codec_io.h"
#include "platform/flutter/typed_data.h"
#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/class.h"
#include "platform/runtime/exception.h"

namespace orn::flutter::detail {

namespace {

[[noreturn]] void throwUnsupported(const std::string& what) {
  throw runtime::Exception(runtime::kInvalidArgumentException, "standard codec cannot write " + what);
}

Tag typedListTag(TypedDataType type) {
  switch (type) {
    case TypedDataType::UInt8: return Tag::Uint8List;
    case TypedDataType::Int32: return Tag::Int32List;
    case TypedDataType::Int64: return Tag::Int64List;
    case TypedDataType::Float32: return Tag::Float32List;
    case TypedDataType::Float64: return Tag::Float64List;
  }
  throwUnsupported("a typed list of unknown type");
}

}  // namespace

template <class Unsigned>
void StandardWriter::writeLittleEndian(Unsigned value) {
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
    writeByte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void StandardWriter::writeSize(std::size_t size) {
  if (size < kSize16) {
    writeByte(static_cast<std::uint8_t>(size));
  } else if (size <= std::numeric_limits<std::uint16_t>::max()) {
    writeByte(kSize16);
    writeLittleEndian(static_cast<std::uint16_t>(size));
  } else if (size <= std::numeric_limits<std::uint32_t>::max()) {
    writeByte(kSize32);
    writeLittleEndian(static_cast<std::uint32_t>(size));
  } else {
    throwUnsupported("a size of " + std::to_string(size));
  }
}

void StandardWriter::alignTo(std::size_t alignment) {
  while (out_.size() % alignment != 0) writeByte(0);
}

void StandardWriter::writeValue(runtime::Object* value, std::size_t depth) {
  if (depth > kMaxNestingDepth) throwUnsupported("collections nested deeper than " + std::to_string(kMaxNestingDepth));
  if (value == nullptr || foundation::valueAs<foundation::Null>(value) != nullptr) {
    writeTag(Tag::Null);
  } else if (const auto* number = foundation::valueAs<foundation::Number>(value)) {
    switch (number->kind()) {
      case foundation::Number::Kind::Boolean: writeTag(number->boolValue() ? Tag::True : Tag::False); break;
      case foundation::Number::Kind::Floating:
        writeTag(Tag::Float64);
        alignTo(sizeof(double));
        writeLittleEndian(std::bit_cast<std::uint64_t>(number->doubleValue()));
        break;
      case foundation::Number::Kind::Signed:
      case foundation::Number::Kind::Unsigned: {
        const bool isUnsigned = number->kind() == foundation::Number::Kind::Unsigned;
        if (isUnsigned &&
            number->uint64Value() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          throwUnsupported("the unsigned integer " + std::to_string(number->uint64Value()));
        }
        const std::int64_t integer = number->int64Value();
        if (integer >= std::numeric_limits<std::int32_t>::min() &&
            integer <= std::numeric_limits<std::int32_t>::max()) {
          writeTag(Tag::Int32);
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
    writeSize(string->utf8().size());
    writeBytes(std::as_bytes(std::span(string->utf8().data(), string->utf8().size())));
  } else if (const auto* data = foundation::valueAs<foundation::Data>(value)) {
    writeTag(Tag::Uint8List);
    writeSize(data->length());
    writeBytes(data->bytes());
  } else if (const auto* typed = dynamic_cast<const TypedData*>(value)) {
    writeTag(typedListTag(typed->type()));
    writeSize(typed->elementCount());
    alignTo(typed->elementSize());
    writeBytes(typed->data()->bytes());
  } else if (const auto* array = foundation::valueAs<foundation::Array>(value)) {
    writeTag(Tag::List);
    writeSize(array->count());
    for (const runtime::Id& element : array->elements()) writeValue(element.get(), depth + 1);
  } else if (const auto* dictionary = foundation::valueAs<foundation::Dictionary>(value)) {
    writeTag(Tag::Map);
    writeSize(dictionary->count());
    for (const auto& [key, entry] : dictionary->entries()) {
      writeValue(key.get(), depth + 1);
      writeValue(entry.get(), depth + 1);
    }
  } else {
    throwUnsupported("an instance of " + std::string(runtime::className(value)));
  }
}

}  // namespace orn::flutter::detail
