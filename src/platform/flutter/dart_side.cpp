#include "platform/flutter/dart_side.h"

#include "platform/flutter/flutter_error.h"
#include "platform/flutter/method_codec.h"
#include "platform/flutter/standard_codec.h"
#include "platform/foundation/string.h"

namespace orn::flutter {

namespace {

std::shared_ptr<foundation::Data> dataOf(Bytes bytes) { return runtime::make<foundation::Data>(std::move(bytes)); }

// A basic message in either direction: no bytes stand for null.
std::shared_ptr<foundation::Data> encodeMessage(runtime::Object* value) {
  return value ? dataOf(encodeStandardMessage(value)) : nullptr;
}

runtime::Id decodeMessage(const std::shared_ptr<foundation::Data>& data) {
  return data && data->length() > 0 ? decodeStandardMessage(data->bytes()) : nullptr;
}

runtime::Id notImplemented() { return runtime::retain(methodNotImplemented()); }

}  // namespace

void DartSide::invokeMethod(const std::string& channel, const std::string& method, runtime::Id arguments,
                            ResultCallback onResult) const {
  auto call = MethodCall::create(runtime::make<foundation::String>(method), std::move(arguments));
  Engine::DartReply reply;
  if (onResult) {
    reply = [onResult = std::move(onResult)](std::shared_ptr<foundation::Data> envelope) {
      onResult(envelope ? decodeEnvelope(envelope->bytes()) : notImplemented());
    };
  }
  engine_->sendFromDart(channel, dataOf(encodeMethodCall(*call)), std::move(reply));
}

void DartSide::setMethodCallHandler(const std::string& channel, MethodHandler handler) const {
  if (!handler) {
    engine_->setDartHandler(channel, {});
    return;
  }
  engine_->setDartHandler(
      channel, [handler = std::move(handler)](std::shared_ptr<foundation::Data> message, Engine::DartReply reply) {
        const std::span<const std::byte> bytes = message ? message->bytes() : std::span<const std::byte>{};
        runtime::Id result = handler(*decodeMethodCall(bytes));
        if (result.get() == methodNotImplemented()) {
          reply(nullptr);
        } else if (const auto* error = dynamic_cast<const Error*>(result.get())) {
          reply(dataOf(encodeErrorEnvelope(*error)));
        } else {
          reply(dataOf(encodeSuccessEnvelope(result.get())));
        }
      });
}

void DartSide::sendMessage(const std::string& channel, runtime::Id message, ResultCallback onReply) const {
  Engine::DartReply reply;
  if (onReply) {
    reply = [onReply = std::move(onReply)](std::shared_ptr<foundation::Data> answer) {
      onReply(decodeMessage(answer));
    };
  }
  engine_->sendFromDart(channel, encodeMessage(message.get()), std::move(reply));
}

void DartSide::setMessageHandler(const std::string& channel, MessageHandler handler) const {
  if (!handler) {
    engine_->setDartHandler(channel, {});
    return;
  }
  engine_->setDartHandler(
      channel, [handler = std::move(handler)](std::shared_ptr<foundation::Data> message, Engine::DartReply reply) {
        runtime::Id answer = handler(decodeMessage(message).get());
        reply(encodeMessage(answer.get()));
      });
}

}  // namespace orn::flutter
