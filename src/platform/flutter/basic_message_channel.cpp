/*
 * Implements the runtime class for basic message channels by translating between decoded messages
 * and the binary messenger. Outgoing messages are encoded and sent, and a reply comes back through
 * a block that decodes it. Incoming ones run the other way: a binary block decodes the message,
 * calls the handler and encodes its answer. Each instance operation here starts from the channel's
 * binding, so an initializer must have succeeded first.
 */
#include "platform/flutter/basic_message_channel.h"

#include "platform/flutter/callbacks.h"
#include "platform/flutter/codec_classes.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/block.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;

// The receiving class is passed on as the instance's class, so a send to a runtime subclass makes
// an instance of that subclass.
Object* makeChannel(Object* cls, Object* name, Object* messenger, Object* codec) {
  return detail::initialisedChannel(runtime::make<BasicMessageChannel>(static_cast<runtime::Class*>(cls)), name,
                                    messenger, codec);
}

Object* messageChannelWithName(Object* cls, SEL, Object* name, Object* messenger) {
  return makeChannel(cls, name, messenger, standardMessageCodec());
}

Object* messageChannelWithNameAndCodec(Object* cls, SEL, Object* name, Object* messenger, Object* codec) {
  return makeChannel(cls, name, messenger, codec);
}

void setMessageHandler(Object* self, SEL cmd, Object* handler) {
  auto binding = detail::boundChannel(self, cmd);
  // A null handler is passed through as a removal; wrapping it in a block would install a handler
  // that has nothing to call.
  if (handler == nullptr) {
    detail::setMessageHandlerOnChannel(*binding, nullptr);
    return;
  }
  runtime::Id binaryHandler = runtime::makeBlock<BinaryMessageHandler>(
      [codec = binding->codec, handler = runtime::retain(handler)](Object* message, Object* binaryReply) {
        Object* decoded = detail::callCodec(codec.get(), "decode:", message);
        // The handler may answer after this call has returned, so the reply block retains
        // binaryReply and shares the codec instead of borrowing them.
        runtime::Id reply =
            runtime::makeBlock<MessageReply>([codec, binaryReply = runtime::retain(binaryReply)](Object* answer) {
              runtime::callBlock<BinaryReply>(binaryReply.get(), detail::callCodec(codec.get(), "encode:", answer));
            });
        runtime::callBlock<MessageHandler>(handler.get(), decoded, reply.get());
      });
  detail::setMessageHandlerOnChannel(*binding, binaryHandler.get());
}

void sendMessage(Object* self, SEL cmd, Object* message) {
  auto binding = detail::boundChannel(self, cmd);
  detail::sendOnChannel(*binding, detail::callCodec(binding->codec.get(), "encode:", message));
}

// A null callback still travels with a reply block, so the messenger gets the binaryReply: form,
// and the reply is dropped without being decoded.
void sendMessageWithReply(Object* self, SEL cmd, Object* message, Object* callback) {
  auto binding = detail::boundChannel(self, cmd);
  Object* encoded = detail::callCodec(binding->codec.get(), "encode:", message);
  runtime::Id reply =
      runtime::makeBlock<BinaryReply>([codec = binding->codec, callback = runtime::retain(callback)](Object* data) {
        if (callback) runtime::callBlock<MessageReply>(callback.get(), detail::callCodec(codec.get(), "decode:", data));
      });
  detail::sendOnChannel(*binding, encoded, reply.get());
}

}  // namespace

runtime::Class* basicMessageChannelClass() {
  // The static initializer runs once, even when several threads make the first call, so the
  // methods are added a single time.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("FlutterBasicMessageChannel", runtime::rootClass(),
                                                                runtime::platformImagePath());
    runtime::Class* meta = registered->metaclass();
    // In "@32@0:8@16@24" the result is an object and the arguments take 32 bytes: self at 0, the
    // selector at 8, the name at 16 and the messenger at 24. A changed signature needs a matching
    // string.
    meta->addMethod("messageChannelWithName:binaryMessenger:", &messageChannelWithName, "@32@0:8@16@24");
    meta->addMethod("messageChannelWithName:binaryMessenger:codec:", &messageChannelWithNameAndCodec,
                    "@40@0:8@16@24@32");
    registered->addMethod("initWithName:binaryMessenger:codec:", &detail::initWithName, "@40@0:8@16@24@32");
    registered->addMethod("initWithName:binaryMessenger:codec:taskQueue:", &detail::initWithNameAndTaskQueue,
                          "@48@0:8@16@24@32@40");
    registered->addMethod("name", &detail::channelName, "@16@0:8");
    registered->addMethod("setMessageHandler:", &setMessageHandler, "v24@0:8@?16");
    registered->addMethod("sendMessage:", &sendMessage, "v24@0:8@16");
    registered->addMethod("sendMessage:reply:", &sendMessageWithReply, "v32@0:8@16@?24");
    return registered;
  }();
  return cls;
}

// No binding exists yet, so using the channel before an initializer send throws from boundChannel.
std::shared_ptr<BasicMessageChannel> BasicMessageChannel::alloc() {
  return runtime::make<BasicMessageChannel>(basicMessageChannelClass());
}

}  // namespace orn::flutter
