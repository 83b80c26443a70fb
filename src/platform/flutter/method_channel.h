#pragma once
// FlutterMethodChannel: named method calls between the native side and Dart, over a binary
// messenger, encoded by a method codec.
//
// Runtime class FlutterMethodChannel (superclass NSObject), methods:
//   +methodChannelWithName:binaryMessenger:         "@32@0:8@16@24"     (standard method codec)
//   +methodChannelWithName:binaryMessenger:codec:   "@40@0:8@16@24@32"
//   initWithName:binaryMessenger:codec:             "@40@0:8@16@24@32"
//   initWithName:binaryMessenger:codec:taskQueue:   "@48@0:8@16@24@32@40"
//   name                                            "@16@0:8"
//   setMethodCallHandler:                           "v24@0:8@?16"        (MethodCallHandler or null)
//   invokeMethod:arguments:                         "v32@0:8@16@24"
//   invokeMethod:arguments:result:                  "v40@0:8@16@24@?32"  (MethodResult or null)
// The class methods make the channel with the initializer send, so it runs as any other does. The
// initializers return null when the name is not a string or the messenger or codec is missing.
//
// Everything goes through sends: the codec's encodeMethodCall:, decodeMethodCall:,
// encodeSuccessEnvelope:, encodeErrorEnvelope: and decodeEnvelope:, and the messenger's
// sendOnChannel:message:, sendOnChannel:message:binaryReply: and
// setMessageHandlerOnChannel:binaryMessageHandler: (with taskQueue: when the channel has one).
// A handler answers a call with a value, a FlutterError, or methodNotImplemented() (sent to Dart
// as no reply); a result block gets the same three kinds back.

#include <memory>

#include "platform/flutter/channel.h"

namespace orn::flutter {

runtime::Class* methodChannelClass();

class MethodChannel : public detail::Channel {
 public:
  // An uninitialised channel; one of the initializer sends binds it.
  static std::shared_ptr<MethodChannel> alloc();

  explicit MethodChannel(runtime::Class* cls) noexcept : Channel(cls) {}
};

}  // namespace orn::flutter
