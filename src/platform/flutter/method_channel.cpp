/*
 * Carries method calls in both directions over a binary messenger. An incoming message is decoded
 * by the codec and passed to the handler with a result block, which encodes the answer and sends
 * it back; an outgoing call is encoded and sent, and its reply is decoded for the caller's block.
 * Each operation starts from the channel's binding, which supplies the codec. The blocks run later
 * than the code that makes them, so they hold the codec and the callbacks themselves.
 */
#include "platform/flutter/method_channel.h"

#include "platform/flutter/callbacks.h"
#include "platform/flutter/codec_classes.h"
#include "platform/flutter/flutter_error.h"
#include "platform/flutter/method_call.h"
#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/block.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;
using Binding = std::shared_ptr<const detail::ChannelBinding>;

// The object gets the class that received the send, so a subclass asked for a channel yields an
// instance of that subclass.
Object* makeChannel(Object* cls, Object* name, Object* messenger, Object* codec) {
  return detail::initialisedChannel(runtime::make<MethodChannel>(static_cast<runtime::Class*>(cls)), name, messenger,
                                    codec);
}

Object* methodChannelWithName(Object* cls, SEL, Object* name, Object* messenger) {
  return makeChannel(cls, name, messenger, standardMethodCodec());
}

Object* methodChannelWithNameAndCodec(Object* cls, SEL, Object* name, Object* messenger, Object* codec) {
  return makeChannel(cls, name, messenger, codec);
}

// The result block handed to a method-call handler: it encodes the answer as an envelope and sends
// it back through the binary reply.
runtime::Id resultBlock(runtime::Id codec, runtime::Id binaryReply) {
  return runtime::makeBlock<MethodResult>(
      [codec = std::move(codec), binaryReply = std::move(binaryReply)](Object* result) {
        Object* envelope = nullptr;
        // The not-implemented answer is recognised by pointer identity, so an equal-looking object
        // would not do, and it leaves the envelope null. Other results are encoded, as an error
        // when they are of the error class or a subclass, else as a success.
        if (result != methodNotImplemented()) {
          const char* encoder =
              runtime::isKindOfClass(result, errorClass()) ? "encodeErrorEnvelope:" : "encodeSuccessEnvelope:";
          envelope = detail::callCodec(codec.get(), encoder, result);
        }
        runtime::callBlock<BinaryReply>(binaryReply.get(), envelope);
      });
}

void setMethodCallHandler(Object* self, SEL cmd, Object* handler) {
  Binding binding = detail::boundChannel(self, cmd);
  // A null handler removes the registration; wrapping it in a block would leave a handler
  // installed with nothing to call.
  if (handler == nullptr) {
    detail::setMessageHandlerOnChannel(*binding, nullptr);
    return;
  }
  // The block captures the codec and the handler but not the channel, so running it does not
  // depend on the channel object still being alive.
  runtime::Id binaryHandler = runtime::makeBlock<BinaryMessageHandler>(
      [codec = binding->codec, handler = runtime::retain(handler)](Object* message, Object* binaryReply) {
        Object* call = detail::callCodec(codec.get(), "decodeMethodCall:", message);
        // The reply is retained because the handler may keep the result block and answer after
        // this block has returned.
        runtime::Id result = resultBlock(codec, runtime::retain(binaryReply));
        runtime::callBlock<MethodCallHandler>(handler.get(), call, result.get());
      });
  detail::setMessageHandlerOnChannel(*binding, binaryHandler.get());
}

// The name is checked before anything is encoded, so a bad name raises here and nothing reaches
// the messenger.
Object* encodedCall(const detail::ChannelBinding& binding, Object* method, Object* arguments) {
  auto* methodName = foundation::valueAs<foundation::String>(method);
  if (methodName == nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException, "invokeMethod: the method name is not a string");
  }
  auto call = MethodCall::create(runtime::retainAs(methodName), runtime::retain(arguments));
  return detail::callCodec(binding.codec.get(), "encodeMethodCall:", call.get());
}

void invokeMethod(Object* self, SEL cmd, Object* method, Object* arguments) {
  Binding binding = detail::boundChannel(self, cmd);
  detail::sendOnChannel(*binding, encodedCall(*binding, method, arguments));
}

void invokeMethodWithResult(Object* self, SEL cmd, Object* method, Object* arguments, Object* callback) {
  Binding binding = detail::boundChannel(self, cmd);
  Object* message = encodedCall(*binding, method, arguments);
  // A reply block is sent along even when the caller gave no callback; it then returns before
  // decoding, so an unwanted answer costs no codec work.
  runtime::Id reply =
      runtime::makeBlock<BinaryReply>([codec = binding->codec, callback = runtime::retain(callback)](Object* data) {
        if (!callback) return;
        // Null data is the counterpart of the null envelope in resultBlock. Data that is present
        // but empty is not null and still goes to the codec.
        Object* result = data ? detail::callCodec(codec.get(), "decodeEnvelope:", data) : methodNotImplemented();
        runtime::callBlock<MethodResult>(callback.get(), result);
      });
  detail::sendOnChannel(*binding, message, reply.get());
}

}  // namespace

runtime::Class* methodChannelClass() {
  // The static is initialised once even when threads race to it, so the methods are added a single
  // time. A type string and the function beside it describe the same parameters and have to change
  // together.
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("FlutterMethodChannel", runtime::rootClass(), runtime::platformImagePath());
    runtime::Class* meta = registered->metaclass();
    meta->addMethod("methodChannelWithName:binaryMessenger:", &methodChannelWithName, "@32@0:8@16@24");
    meta->addMethod("methodChannelWithName:binaryMessenger:codec:", &methodChannelWithNameAndCodec, "@40@0:8@16@24@32");
    registered->addMethod("initWithName:binaryMessenger:codec:", &detail::initWithName, "@40@0:8@16@24@32");
    registered->addMethod("initWithName:binaryMessenger:codec:taskQueue:", &detail::initWithNameAndTaskQueue,
                          "@48@0:8@16@24@32@40");
    registered->addMethod("name", &detail::channelName, "@16@0:8");
    registered->addMethod("setMethodCallHandler:", &setMethodCallHandler, "v24@0:8@?16");
    registered->addMethod("invokeMethod:arguments:", &invokeMethod, "v32@0:8@16@24");
    registered->addMethod("invokeMethod:arguments:result:", &invokeMethodWithResult, "v40@0:8@16@24@?32");
    return registered;
  }();
  return cls;
}

// This takes the base class itself; a subclass instance comes from makeChannel.
std::shared_ptr<MethodChannel> MethodChannel::alloc() { return runtime::make<MethodChannel>(methodChannelClass()); }

}  // namespace orn::flutter
