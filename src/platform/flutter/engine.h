#pragma once
// FlutterEngine: the binary messenger between the native side (channels and their handlers) and a
// simulated Dart side that the host and tests drive.
//
// Runtime class FlutterEngine (superclass NSObject), the binary messenger methods:
//   sendOnChannel:message:                                       "v32@0:8@16@24"
//   sendOnChannel:message:binaryReply:                           "v40@0:8@16@24@?32"
//   setMessageHandlerOnChannel:binaryMessageHandler:             "q32@0:8@16@?24"
//   setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:   "q40@0:8@16@?24@32"
//   cleanUpConnection:                                           "v24@0:8q16"
//   makeBackgroundTaskQueue                                      "@16@0:8"
// Channel names are NSString, messages NSData or null, task queues those makeBackgroundTaskQueue
// made (FlutterBackgroundTaskQueue); anything else raises the runtime's invalid-argument exception.
// A null handler removes the channel's handler. Every installation
// returns a new connection; cleaning it up removes the handler it installed, unless another has
// replaced it since.
//
// Threads, as on the phone: the main thread is the platform thread, and the simulated Dart side
// runs there too, one main-queue task per message. A native handler runs on the main thread, or,
// when installed with a task queue, on that queue's own thread (see TaskQueue). Replies reach the native
// side on the main thread, and the Dart side on the main thread. Each reply is delivered once; a
// message to a side without a handler for its channel is answered with null, and so is one whose
// Dart handler throws (Dart's messenger reports it and goes on). All methods are safe from any
// thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/flutter/callbacks.h"
#include "platform/flutter/task_queue.h"
#include "platform/foundation/data.h"
#include "platform/runtime/object.h"

namespace orn::flutter {

runtime::Class* engineClass();

class Engine : public runtime::Object {
 public:
  static std::shared_ptr<Engine> create();

  explicit Engine(runtime::Class* cls) noexcept : Object(cls) {}

  // The native side, as the messenger methods reach it. `binaryReply` is a BinaryReply block or null.
  void sendToDart(std::string channel, std::shared_ptr<foundation::Data> message, runtime::Id binaryReply);
  // `handler` is a BinaryMessageHandler block, or null to remove the channel's handler; it runs on
  // `taskQueue` when one is given, else on the main thread.
  BinaryMessengerConnection setNativeHandler(std::string channel, runtime::Id handler,
                                             std::shared_ptr<TaskQueue> taskQueue);
  void cleanUpConnection(BinaryMessengerConnection connection);
  bool hasNativeHandler(const std::string& channel) const;

  // The Dart side. A handler answers through its DartReply, at once or later.
  using DartReply = std::function<void(std::shared_ptr<foundation::Data> reply)>;
  using DartHandler = std::function<void(std::shared_ptr<foundation::Data> message, DartReply reply)>;
  // An empty handler removes the channel's handler.
  void setDartHandler(const std::string& channel, DartHandler handler);
  // `onReply` may be empty when Dart does not wait for an answer.
  void sendFromDart(std::string channel, std::shared_ptr<foundation::Data> message, DartReply onReply);

 private:
  struct NativeHandler {
    runtime::Id handler;
    std::shared_ptr<TaskQueue> taskQueue;
    BinaryMessengerConnection connection = 0;
  };

  std::shared_ptr<Engine> self();
  // Runs on the main thread: hands a Dart message to the native handler of its channel.
  void deliverToNative(const std::string& channel, const std::shared_ptr<foundation::Data>& message,
                       const DartReply& onReply);
  // Runs on the main thread: hands a native message to the Dart handler of its channel.
  void deliverToDart(const std::string& channel, const std::shared_ptr<foundation::Data>& message,
                     const runtime::Id& binaryReply);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, NativeHandler> nativeHandlers_;
  std::unordered_map<std::string, DartHandler> dartHandlers_;
  BinaryMessengerConnection nextConnection_ = 1;
};

}  // namespace orn::flutter
