#include "platform/flutter/method_codec.h"

#include <cstdint>
#include <string>

#include "platform/flutter/standard_codec_io.h"
#include "platform/foundation/value.h"

namespace orn::flutter {

namespace {

constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

}  // namespace

Bytes encodeMethodCall(const MethodCall& call) {
  Bytes out;
  detail::StandardWriter writer(out);
  writer.writeValue(call.method().get());
  writer.writeValue(call.arguments().get());
  return out;
}

std::shared_ptr<MethodCall> decodeMethodCall(std::span<const std::byte> bytes) {
  detail::StandardReader reader(bytes);
  runtime::Id method = reader.readValue();
  runtime::Id arguments = reader.readValue();
  auto* name = foundation::valueAs<foundation::String>(method.get());
  if (name == nullptr) detail::throwCorrupted("method call without a method name");
  if (reader.hasMore()) detail::throwCorrupted("bytes left after the method call");
  return MethodCall::create(runtime::retainAs(name), std::move(arguments));
}

Bytes encodeSuccessEnvelope(runtime::Object* result) {
  Bytes out;
  detail::StandardWriter writer(out);
  writer.writeByte(kSuccessEnvelope);
  writer.writeValue(result);
  return out;
}

Bytes encodeErrorEnvelope(const Error& error) {
  Bytes out;
  detail::StandardWriter writer(out);
  writer.writeByte(kErrorEnvelope);
  writer.writeValue(error.code());
  writer.writeValue(error.message());
  writer.writeValue(error.details());
  return out;
}

runtime::Id decodeEnvelope(std::span<const std::byte> bytes) {
  detail::StandardReader reader(bytes);
  const std::uint8_t kind = reader.readByte();
  if (kind == kSuccessEnvelope) {
    runtime::Id result = reader.readValue();
    if (reader.hasMore()) detail::throwCorrupted("bytes left after the success envelope");
    return result;
  }
  if (kind != kErrorEnvelope) detail::throwCorrupted("unknown envelope " + std::to_string(kind));
  runtime::Id code = reader.readValue();
  runtime::Id message = reader.readValue();
  runtime::Id details = reader.readValue();
  if (foundation::valueAs<foundation::String>(code.get()) == nullptr)
    detail::throwCorrupted("error envelope without a code");
  if (reader.hasMore()) {
    runtime::Id stackTrace = reader.readValue();
    if (stackTrace && foundation::valueAs<foundation::String>(stackTrace.get()) == nullptr) {
      detail::throwCorrupted("error envelope with a stack trace that is not a string");
    }
  }
  if (reader.hasMore()) detail::throwCorrupted("bytes left after the error envelope");
  return Error::create(std::move(code), std::move(message), std::move(details));
}

}  // namespace orn::flutter
