#pragma once
// The Dart side of an engine, at the level of Dart's MethodChannel and BasicMessageChannel: what
// the simulated host and the tests drive to talk to native channels. Values are encoded and decoded
// by a codec object sent its usual messages: a method codec for method calls, a message codec for
// basic messages. A null codec is the standard one, as Dart's default channels use; a codec made
// with a custom reader/writer carries the custom values of generated channel code.
//
// Every callback and handler runs on the main thread, as the simulated Dart side does (see Engine).

#include <functional>
#include <memory>
#include <string>

#include "platform/flutter/engine.h"
#include "platform/flutter/method_call.h"
#include "platform/runtime/object.h"

namespace orn::flutter {

class DartSide {
 public:
  explicit DartSide(std::shared_ptr<Engine> engine) noexcept : engine_(std::move(engine)) {}

  // A method call result: the value (null for null), an Error, or methodNotImplemented() when the
  // native side has no handler or does not know the method.
  using ResultCallback = std::function<void(runtime::Id result)>;
  // Calls a method of the native handler on `channel`.
  void invokeMethod(const std::string& channel, const std::string& method, runtime::Id arguments,
                    ResultCallback onResult = {}, runtime::Object* methodCodec = nullptr) const;

  // Answers native invokeMethod calls on `channel` with a value, an Error or methodNotImplemented().
  // An empty handler removes it.
  using MethodHandler = std::function<runtime::Id(const MethodCall& call)>;
  void setMethodCallHandler(const std::string& channel, MethodHandler handler,
                            runtime::Object* methodCodec = nullptr) const;

  // Sends a basic message; `onReply` gets the decoded reply (null when there is none).
  void sendMessage(const std::string& channel, runtime::Id message, ResultCallback onReply = {},
                   runtime::Object* messageCodec = nullptr) const;

  // Answers native basic messages on `channel` with the handler's result. An empty handler removes it.
  using MessageHandler = std::function<runtime::Id(runtime::Object* message)>;
  void setMessageHandler(const std::string& channel, MessageHandler handler,
                         runtime::Object* messageCodec = nullptr) const;

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace orn::flutter
