/*
 * Runs one encoding or decoding from start to end around a single buffer. Values go through
 * runtime sends, so a custom writer or reader class takes part, while the wrapper object owns the
 * buffer or reader and the autorelease scope.
 */
#include "platform/flutter/standard_codec.h"

#include <string>

#include "platform/flutter/standard_format.h"
#include "platform/flutter/standard_message.h"
#include "platform/flutter/standard_reader_writer.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace detail {

MessageWriting::MessageWriting(runtime::Object* readerWriter)
    : data_(runtime::make<foundation::MutableData>()), writer_(writerFor(readerWriter, data_)) {}

void MessageWriting::writeValue(runtime::Object* value) {
  runtime::send<void(runtime::Object*)>(writer_.get(), runtime::sel("writeValue:"), value);
}

// The result is a copy, so it outlives the buffer that goes with this object.
Bytes MessageWriting::bytes() const { return Bytes(data_->bytes().begin(), data_->bytes().end()); }

MessageReading::MessageReading(std::span<const std::byte> bytes, runtime::Object* readerWriter)
    : reader_(readerFor(readerWriter, runtime::make<foundation::Data>(bytes))) {}

runtime::Id MessageReading::readValue() {
  // The object sent back may be held only by the autorelease scope; retaining it keeps it alive
  // once this object and its scope are gone.
  return runtime::retain(runtime::send<runtime::Object*()>(reader_.get(), runtime::sel("readValue")));
}

void MessageReading::expectEnd(std::string_view what) const {
  if (reader_->hasMore()) throwCorrupted("bytes left after " + std::string(what));
}

}  // namespace detail

Bytes encodeStandardMessage(runtime::Object* value, runtime::Object* readerWriter) {
  detail::MessageWriting message(readerWriter);
  message.writeValue(value);
  return message.bytes();
}

runtime::Id decodeStandardMessage(std::span<const std::byte> bytes, runtime::Object* readerWriter) {
  detail::MessageReading message(bytes, readerWriter);
  runtime::Id value = message.readValue();
  // The bytes 0 0 hold a null and one byte more, so they raise here.
  message.expectEnd("the value");
  return value;
}

}  // namespace orn::flutter
