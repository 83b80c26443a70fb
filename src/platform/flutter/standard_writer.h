#pragma once
// FlutterStandardWriter: writes values in the standard message codec's format (standard_codec.h)
// to the end of an NSMutableData. A subclass extends the format with its own types, as the channel
// code that applications generate does: its writeValue: writes a custom value as a type byte from
// 128 up followed by the value's fields (written with writeValue: or the byte-level methods), and
// passes every other value to the superclass's implementation. That implementation writes the
// elements of lists and maps with writeValue: sends to the writer itself, so the subclass meets its
// custom values inside collections too.
//
// Runtime class FlutterStandardWriter (superclass NSObject), methods:
//   writeByte:           "v20@0:8C16"
//   writeBytes:length:   "v32@0:8r^v16Q24"
//   writeSize:           "v20@0:8I16"    (one byte below 254, else a marker and 16 or 32 bits)
//   writeAlignment:      "v20@0:8C16"    (zero bytes up to a multiple, counted from the data's start)
//   writeUTF8:           "v24@0:8@16"    (an NSString: its UTF-8 size, then its UTF-8 bytes)
//   writeValue:          "v24@0:8@16"
// writeValue: raises the runtime's invalid-argument exception for a value of a class the format has
// no type for, an unsigned integer above the int64 range, and values nested deeper than
// kMaxNestingDepth (a value inside a list, map or custom value is one level deeper). A writer
// belongs to the thread that writes one message with it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/foundation/data.h"
#include "platform/foundation/string.h"
#include "platform/runtime/object.h"

namespace orn::flutter {

runtime::Class* standardWriterClass();

class StandardWriter : public runtime::Object {
 public:
  // A writer of class `cls` (FlutterStandardWriter or a subclass of it) appending to `data`. Raises
  // the runtime's invalid-argument exception for another class or no data.
  static std::shared_ptr<StandardWriter> create(runtime::Class* cls, std::shared_ptr<foundation::MutableData> data);

  StandardWriter(runtime::Class* cls, std::shared_ptr<foundation::MutableData> data) noexcept
      : Object(cls), data_(std::move(data)) {}

  void writeByte(std::uint8_t byte) { data_->append(static_cast<std::byte>(byte)); }
  void writeBytes(std::span<const std::byte> bytes) { data_->append(bytes); }
  void writeSize(std::size_t size);
  void writeAlignment(std::size_t alignment);
  void writeUTF8(const foundation::String& text);
  // What FlutterStandardWriter's writeValue: does: one value of the format's own types.
  void writeStandardValue(runtime::Object* value);

 private:
  template <class Unsigned>
  void writeLittleEndian(Unsigned value);
  // writeValue: sent to this writer, for a value inside another.
  void writeElement(runtime::Object* element);

  const std::shared_ptr<foundation::MutableData> data_;
  std::size_t depth_ = 0;  // values being written around the current one
};

}  // namespace orn::flutter
