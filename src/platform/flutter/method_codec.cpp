/*
 * Turns method calls and their outcomes into bytes and back, one short-lived message object per
 * function. Fields carry no names, so the encoders and decoders have to agree on their order. The
 * decoders check the required strings and then that no bytes are left, so a message is accepted
 * whole or raises.
 */
#include "platform/flutter/method_codec.h"

#include <cstdint>
#include <string>

#include "platform/flutter/standard_format.h"
#include "platform/flutter/standard_message.h"
#include "platform/foundation/value.h"

namespace orn::flutter {

namespace {

constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

}  // namespace

Bytes encodeMethodCall(const MethodCall& call, runtime::Object* readerWriter) {
  detail::MessageWriting message(readerWriter);
  message.writeValue(call.method().get());
  message.writeValue(call.arguments().get());
  return message.bytes();
}

std::shared_ptr<MethodCall> decodeMethodCall(std::span<const std::byte> bytes, runtime::Object* readerWriter) {
  detail::MessageReading message(bytes, readerWriter);
  runtime::Id method = message.readValue();
  runtime::Id arguments = message.readValue();
  auto* name = foundation::valueAs<foundation::String>(method.get());
  if (name == nullptr) detail::throwCorrupted("method call without a method name");
  message.expectEnd("the method call");
  return MethodCall::create(runtime::retainAs(name), std::move(arguments));
}

Bytes encodeSuccessEnvelope(runtime::Object* result, runtime::Object* readerWriter) {
  detail::MessageWriting message(readerWriter);
  // The envelope byte bypasses writeValue because it is a bare byte, not a value with a type byte
  // in front.
  message.writer().writeByte(kSuccessEnvelope);
  message.writeValue(result);
  return message.bytes();
}

Bytes encodeErrorEnvelope(const Error& error, runtime::Object* readerWriter) {
  detail::MessageWriting message(readerWriter);
  message.writer().writeByte(kErrorEnvelope);
  message.writeValue(error.code());
  message.writeValue(error.message());
  message.writeValue(error.details());
  return message.bytes();
}

runtime::Id decodeEnvelope(std::span<const std::byte> bytes, runtime::Object* readerWriter) {
  detail::MessageReading message(bytes, readerWriter);
  // The kind byte shares the buffer with the values and so counts towards alignment. In a success
  // envelope with a float64, the type is at offset 1, reading then stands at 2, six padding bytes
  // are skipped and the number fills offsets 8 to 15. An empty message raises here.
  const std::uint8_t kind = message.reader().readByte();
  if (kind == kSuccessEnvelope) {
    runtime::Id result = message.readValue();
    message.expectEnd("the success envelope");
    return result;
  }
  if (kind != kErrorEnvelope) detail::throwCorrupted("unknown envelope " + std::to_string(kind));
  runtime::Id code = message.readValue();
  runtime::Id errorMessage = message.readValue();
  runtime::Id details = message.readValue();
  if (foundation::valueAs<foundation::String>(code.get()) == nullptr) {
    detail::throwCorrupted("error envelope without a code");
  }
  // The stack trace may be absent or null. It is read so that expectEnd finds the end, checked,
  // and then dropped, as the Error is built from the other three values.
  if (message.reader().hasMore()) {
    runtime::Id stackTrace = message.readValue();
    if (stackTrace && foundation::valueAs<foundation::String>(stackTrace.get()) == nullptr) {
      detail::throwCorrupted("error envelope with a stack trace that is not a string");
    }
  }
  message.expectEnd("the error envelope");
  return Error::create(std::move(code), std::move(errorMessage), std::move(details));
}

}  // namespace orn::flutter
