#pragma once
// One message written or read with a reader/writer's writer or reader, as the standard codecs do
// it: the autoreleased objects of the exchange go when it ends. Internal to the Flutter framework.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/flutter/standard_codec.h"
#include "platform/flutter/standard_reader.h"
#include "platform/flutter/standard_writer.h"
#include "platform/foundation/data.h"
#include "platform/runtime/autorelease.h"

namespace orn::flutter::detail {

class MessageWriting {
 public:
  // `readerWriter` null: the standard reader/writer.
  explicit MessageWriting(runtime::Object* readerWriter);

  StandardWriter& writer() noexcept { return *writer_; }
  // writeValue: sent to the writer, so that its class decides how the value is written.
  void writeValue(runtime::Object* value);
  Bytes bytes() const;

 private:
  runtime::AutoreleaseScope scope_;  // declared first: it drains after the writer has gone
  std::shared_ptr<foundation::MutableData> data_;
  std::shared_ptr<StandardWriter> writer_;
};

class MessageReading {
 public:
  MessageReading(std::span<const std::byte> bytes, runtime::Object* readerWriter);

  StandardReader& reader() noexcept { return *reader_; }
  // readValue sent to the reader, so that its class decides how the value is read.
  runtime::Id readValue();
  // Raises the runtime's invalid-argument exception when bytes follow what was read.
  void expectEnd(std::string_view what) const;

 private:
  runtime::AutoreleaseScope scope_;
  std::shared_ptr<StandardReader> reader_;
};

}  // namespace orn::flutter::detail
