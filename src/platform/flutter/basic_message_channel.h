#pragma once
// FlutterBasicMessageChannel: messages with optional replies between the native side and Dart, over
// a binary messenger, encoded by a message codec.
//
// Runtime class FlutterBasicMessageChannel (superclass NSObject), methods:
//   +messageChannelWithName:binaryMessenger:         "@32@0:8@16@24"     (standard message codec)
//   +messageChannelWithName:binaryMessenger:codec:   "@40@0:8@16@24@32"
//   initWithName:binaryMessenger:codec:              "@40@0:8@16@24@32"
//   initWithName:binaryMessenger:codec:taskQueue:    "@48@0:8@16@24@32@40"
//   name                                             "@16@0:8"
//   setMessageHandler:                               "v24@0:8@?16"       (MessageHandler or null)
//   sendMessage:                                     "v24@0:8@16"
//   sendMessage:reply:                               "v32@0:8@16@?24"    (MessageReply or null)
// The class methods make the channel with the initializer send. The initializers return null when
// the name is not a string or the messenger or codec is missing.
//
// Everything goes through sends: the codec's encode: and decode:, and the messenger's
// sendOnChannel:message:, sendOnChannel:message:binaryReply: and
// setMessageHandlerOnChannel:binaryMessageHandler: (with taskQueue: when the channel has one).

#include <memory>

#include "platform/flutter/channel.h"

namespace orn::flutter {

runtime::Class* basicMessageChannelClass();

class BasicMessageChannel : public detail::Channel {
 public:
  // An uninitialised channel; one of the initializer sends binds it.
  static std::shared_ptr<BasicMessageChannel> alloc();

  explicit BasicMessageChannel(runtime::Class* cls) noexcept : Channel(cls) {}
};

}  // namespace orn::flutter
