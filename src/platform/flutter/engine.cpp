/*
 * Carries byte messages between native and Dart handlers, which are found by channel name in two
 * tables. A send from either side queues a main-thread task, and the handler is looked up when
 * that task runs, so one installed after the send can still receive the message. One mutex guards
 * both tables and the connection counter; it is released before a handler is called, so handlers
 * may call back into the engine. Answers pass through a reply object that accepts the first one
 * and posts it to the main queue.
 */
#include "platform/flutter/engine.h"

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

#include "platform/dispatch/main_queue.h"
#include "platform/foundation/string.h"
#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/block.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;

Engine& engineOf(Object* self, SEL cmd) {
  auto* engine = dynamic_cast<Engine*>(self);
  if (engine == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *engine;
}

[[noreturn]] void throwWrongArgument(SEL cmd, const char* what) {
  throw runtime::Exception(runtime::kInvalidArgumentException,
                           "-[FlutterEngine " + std::string(cmd->name()) + "]: " + what);
}

// Returns the name as a string of its own, since the message is delivered after the sender's
// channel object may be gone.
std::string channelName(SEL cmd, Object* channel) {
  const auto* name = foundation::valueAs<foundation::String>(channel);
  if (name == nullptr) throwWrongArgument(cmd, "the channel name is not a string");
  return name->utf8();
}

// Null is a legal message and passes through as null. Other data is retained to survive until its
// main-queue task runs.
std::shared_ptr<foundation::Data> messageData(SEL cmd, Object* message) {
  if (message == nullptr) return nullptr;
  auto* data = foundation::valueAs<foundation::Data>(message);
  if (data == nullptr) throwWrongArgument(cmd, "the message is neither NSData nor null");
  return runtime::retainAs(data);
}

void sendOnChannel(Object* self, SEL cmd, Object* channel, Object* message) {
  engineOf(self, cmd).sendToDart(channelName(cmd, channel), messageData(cmd, message), nullptr);
}

void sendOnChannelWithReply(Object* self, SEL cmd, Object* channel, Object* message, Object* reply) {
  engineOf(self, cmd).sendToDart(channelName(cmd, channel), messageData(cmd, message), runtime::retain(reply));
}

BinaryMessengerConnection setMessageHandler(Object* self, SEL cmd, Object* channel, Object* handler) {
  return engineOf(self, cmd).setNativeHandler(channelName(cmd, channel), runtime::retain(handler), nullptr);
}

// A null queue is the request to run on the main thread; another kind of object raises instead of
// falling back to that.
std::shared_ptr<TaskQueue> taskQueueOf(SEL cmd, Object* taskQueue) {
  if (taskQueue == nullptr) return nullptr;
  auto* queue = dynamic_cast<TaskQueue*>(taskQueue);
  if (queue == nullptr) throwWrongArgument(cmd, "the task queue was not made by makeBackgroundTaskQueue");
  return runtime::retainAs(queue);
}

BinaryMessengerConnection setMessageHandlerWithTaskQueue(Object* self, SEL cmd, Object* channel, Object* handler,
                                                         Object* taskQueue) {
  return engineOf(self, cmd).setNativeHandler(channelName(cmd, channel), runtime::retain(handler),
                                              taskQueueOf(cmd, taskQueue));
}

void cleanUpConnection(Object* self, SEL cmd, BinaryMessengerConnection connection) {
  engineOf(self, cmd).cleanUpConnection(connection);
}

Object* makeBackgroundTaskQueue(Object*, SEL) { return runtime::autoreleased(TaskQueue::create()); }

}  // namespace

runtime::Class* engineClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("FlutterEngine", runtime::rootClass(), runtime::platformImagePath());
    // The strings describe the argument layout: "v40@0:8@16@24@?32" is no result and 40 bytes,
    // with the receiver at 0, the selector at 8, the channel at 16, the message at 24 and a block
    // at 32.
    registered->addMethod("sendOnChannel:message:", &sendOnChannel, "v32@0:8@16@24");
    registered->addMethod("sendOnChannel:message:binaryReply:", &sendOnChannelWithReply, "v40@0:8@16@24@?32");
    registered->addMethod("setMessageHandlerOnChannel:binaryMessageHandler:", &setMessageHandler, "q32@0:8@16@?24");
    registered->addMethod("setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:", &setMessageHandlerWithTaskQueue,
                          "q40@0:8@16@?24@32");
    registered->addMethod("cleanUpConnection:", &cleanUpConnection, "v24@0:8q16");
    registered->addMethod("makeBackgroundTaskQueue", &makeBackgroundTaskQueue, "@16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<Engine> Engine::create() { return runtime::make<Engine>(engineClass()); }

// Queued tasks capture this reference, so the engine outlives the messages still waiting for
// delivery.
std::shared_ptr<Engine> Engine::self() { return std::static_pointer_cast<Engine>(strong()); }

void Engine::sendToDart(std::string channel, std::shared_ptr<foundation::Data> message, runtime::Id binaryReply) {
  // Queued even when the caller is on the main thread, so a send returns before the Dart handler
  // starts.
  dispatch::mainAsync([engine = self(), channel = std::move(channel), message = std::move(message),
                       binaryReply = std::move(binaryReply)] { engine->deliverToDart(channel, message, binaryReply); });
}

void Engine::deliverToDart(const std::string& channel, const std::shared_ptr<foundation::Data>& message,
                           const runtime::Id& binaryReply) {
  DartHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied out so that it can run unlocked. The mutex is not recursive: a handler
    // that replaced itself through setDartHandler would deadlock if the lock were still held.
    if (auto found = dartHandlers_.find(channel); found != dartHandlers_.end()) handler = found->second;
  }
  if (!handler) {
    if (binaryReply) runtime::callBlock<BinaryReply>(binaryReply.get(), nullptr);
    return;
  }
  // Shared by the copies of the reply function, so they count as one reply; atomic because a
  // handler may answer from another thread.
  auto replied = std::make_shared<std::atomic<bool>>(false);
  const DartReply reply = [binaryReply, replied](std::shared_ptr<foundation::Data> answer) {
    // exchange returns the earlier value: the first call sees false and goes on, a second sees
    // true and is dropped.
    if (!binaryReply || replied->exchange(true)) return;
    dispatch::mainAsync(
        [binaryReply, answer = std::move(answer)] { runtime::callBlock<BinaryReply>(binaryReply.get(), answer.get()); });
  };
  // If the handler answered before throwing, the flag discards the null sent from the catch branch
  // and the first answer stands.
  try {
    handler(message, reply);
  } catch (const std::exception&) {
    // As Dart's binary messenger does: what a handler throws (a message its codec cannot decode)
    // is reported on the Dart side, and the message is answered with null.
    reply(nullptr);
  }
}

BinaryMessengerConnection Engine::setNativeHandler(std::string channel, runtime::Id handler,
                                                   std::shared_ptr<TaskQueue> taskQueue) {
  NativeHandler replaced;  // released after unlocking: its destruction may run code
  std::lock_guard lock(mutex_);
  // A number is used up by removals too. Installing twice on one channel gives, say, 1 and then 2;
  // cleaning up 1 afterwards finds no entry, so the newer handler stays.
  const BinaryMessengerConnection connection = nextConnection_++;
  if (handler) {
    // For a new channel the index operator first creates an empty entry, so what is swapped out is
    // empty as well.
    replaced = std::exchange(nativeHandlers_[std::move(channel)],
                             NativeHandler{std::move(handler), std::move(taskQueue), connection});
  } else if (auto found = nativeHandlers_.find(channel); found != nativeHandlers_.end()) {
    replaced = std::move(found->second);
    nativeHandlers_.erase(found);
  }
  return connection;
}

void Engine::cleanUpConnection(BinaryMessengerConnection connection) {
  // Declared ahead of the lock because locals are destroyed in reverse order: the mutex is free by
  // the time the handler is released.
  NativeHandler removed;
  std::lock_guard lock(mutex_);
  for (auto entry = nativeHandlers_.begin(); entry != nativeHandlers_.end(); ++entry) {
    if (entry->second.connection == connection) {
      removed = std::move(entry->second);
      nativeHandlers_.erase(entry);
      // Connection numbers are not reused, so one match is enough. Leaving here also matters
      // because erase has invalidated the iterator.
      return;
    }
  }
}

// A snapshot: another thread may install or remove a handler as soon as the lock is dropped.
bool Engine::hasNativeHandler(const std::string& channel) const {
  std::lock_guard lock(mutex_);
  return nativeHandlers_.contains(channel);
}

void Engine::setDartHandler(const std::string& channel, DartHandler handler) {
  // Holds the old closure until the mutex is unlocked, as in setNativeHandler, since destroying
  // what it captured may run code.
  DartHandler replaced;
  std::lock_guard lock(mutex_);
  if (handler) {
    replaced = std::exchange(dartHandlers_[channel], std::move(handler));
  } else if (auto found = dartHandlers_.find(channel); found != dartHandlers_.end()) {
    replaced = std::move(found->second);
    dartHandlers_.erase(found);
  }
}

void Engine::sendFromDart(std::string channel, std::shared_ptr<foundation::Data> message, DartReply onReply) {
  dispatch::mainAsync([engine = self(), channel = std::move(channel), message = std::move(message),
                       onReply = std::move(onReply)] { engine->deliverToNative(channel, message, onReply); });
}

void Engine::deliverToNative(const std::string& channel, const std::shared_ptr<foundation::Data>& message,
                             const DartReply& onReply) {
  // A copy of the whole entry keeps the handler and its queue alive for this message, even if
  // another thread replaces or removes them meanwhile.
  std::optional<NativeHandler> native;
  {
    std::lock_guard lock(mutex_);
    if (auto found = nativeHandlers_.find(channel); found != nativeHandlers_.end()) native = found->second;
  }
  if (!native) {
    if (onReply) onReply(nullptr);
    return;
  }
  auto replied = std::make_shared<std::atomic<bool>>(false);
  runtime::Id reply = runtime::makeBlock<BinaryReply>([onReply, replied](Object* answer) {
    auto* data = foundation::valueAs<foundation::Data>(answer);
    if (answer != nullptr && data == nullptr) {
      // Checked before the flag is set, so an answer of the wrong type does not use up the reply
      // and a correct one can still follow.
      throw runtime::Exception(runtime::kInvalidArgumentException, "a binary reply is NSData or null");
    }
    if (replied->exchange(true) || !onReply) return;
    // The block may be called on a task queue's thread; posting brings the answer back to the main
    // thread, where Dart callbacks run.
    dispatch::mainAsync([onReply, data = runtime::retainAs(data)] { onReply(data); });
  });
  // Owns all it needs, so it can run here or later on another thread. Its autorelease scope is
  // opened inside for the same reason, on the thread that runs the handler.
  auto deliver = [handler = native->handler, message, reply = std::move(reply)] {
    runtime::AutoreleaseScope scope;
    runtime::callBlock<BinaryMessageHandler>(handler.get(), message.get(), reply.get());
  };
  if (native->taskQueue) {
    // The task holds its queue, so the queue lasts until its messages are delivered, and holds the
    // virtual clock until the handler has run, as a device's queue takes no device time to start it.
    native->taskQueue->async([queue = native->taskQueue, deliver = std::move(deliver),
                              inFlight = std::make_shared<dispatch::WorkInFlight>()] { deliver(); });
  } else {
    // Already in a main-queue task, so the handler runs directly, before the next queued message
    // is delivered.
    deliver();
  }
}

}  // namespace orn::flutter
