#pragma once
// FlutterStandardReader: reads values in the standard message codec's format (standard_codec.h)
// from an NSData. A subclass extends the format with its own types, as the channel code that
// applications generate does: its readValueOfType: makes a custom value from a type byte of 128 or
// more (reading the value's fields with readValue or the byte-level methods) and passes every other
// type to the superclass's implementation. readValue reads the type byte and sends
// readValueOfType: to the reader itself, and the elements of lists and maps are read with readValue
// sends, so the subclass meets its custom values at any depth.
//
// Runtime class FlutterStandardReader (superclass NSObject), methods:
//   hasMore              "B16@0:8"
//   readByte             "C16@0:8"
//   readBytes:length:    "v32@0:8^v16Q24"
//   readSize             "I16@0:8"
//   readAlignment:       "v20@0:8C16"    (skips to a multiple, counted from the data's start)
//   readUTF8             "@16@0:8"       (an NSString, autoreleased)
//   readValue            "@16@0:8"       (the value, autoreleased; null for a null value)
//   readValueOfType:     "@20@0:8C16"
// Values come back as standard_codec.h describes them. No read passes the end of the data, and none
// allocates more than the data can describe; malformed input (a read past the end, a type byte the
// reader does not know, values nested deeper than kMaxNestingDepth) raises the runtime's
// invalid-argument exception. A reader belongs to the thread that reads one message with it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/foundation/data.h"
#include "platform/foundation/string.h"
#include "platform/runtime/object.h"

namespace orn::flutter {

runtime::Class* standardReaderClass();

class StandardReader : public runtime::Object {
 public:
  // A reader of class `cls` (FlutterStandardReader or a subclass of it) over `data`. Raises the
  // runtime's invalid-argument exception for another class or no data.
  static std::shared_ptr<StandardReader> create(runtime::Class* cls, std::shared_ptr<const foundation::Data> data);

  StandardReader(runtime::Class* cls, std::shared_ptr<const foundation::Data> data) noexcept
      : Object(cls), data_(std::move(data)) {}

  bool hasMore() const noexcept { return position_ < data_->length(); }
  std::uint8_t readByte();
  std::span<const std::byte> readBytes(std::size_t count);
  std::size_t readSize();
  void readAlignment(std::size_t alignment);
  std::shared_ptr<foundation::String> readUTF8();
  // What FlutterStandardReader's readValue does: the type byte, then readValueOfType: sent to this reader.
  runtime::Id readValue();
  // What FlutterStandardReader's readValueOfType: does: a value of the format's own types.
  runtime::Id readStandardValueOfType(std::uint8_t type);

 private:
  template <class Unsigned>
  Unsigned readLittleEndian();
  std::size_t remaining() const noexcept { return data_->length() - position_; }
  // readValue sent to this reader, for a value inside another: NSNull for null.
  runtime::Id readElement();
  runtime::Id readTypedList(std::uint8_t type);
  runtime::Id readList();
  runtime::Id readMap();

  const std::shared_ptr<const foundation::Data> data_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;  // values being read around the current one
};

}  // namespace orn::flutter
