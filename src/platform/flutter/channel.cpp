/*
 * Stores what a channel is bound to and turns channel operations into sends to its messenger and
 * codec. The initializer checks its arguments and publishes an immutable binding under a lock.
 * Later operations take a shared snapshot through boundChannel and work from it without the lock,
 * so a send can never run while the channel's mutex is held by that operation.
 */
#include "platform/flutter/channel.h"

#include <string>

#include "platform/flutter/callbacks.h"
#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter::detail {

// The copied pointer keeps the caller's snapshot alive even if bind replaces the binding
// meanwhile.
std::shared_ptr<const ChannelBinding> Channel::binding() const {
  std::lock_guard lock(mutex_);
  return binding_;
}

void Channel::bind(ChannelBinding binding) {
  // Built before locking, so the allocation stays outside the lock; readers see either the old
  // binding or the complete new one.
  auto bound = std::make_shared<const ChannelBinding>(std::move(binding));
  std::lock_guard lock(mutex_);
  binding_ = std::move(bound);
}

runtime::Object* initWithNameAndTaskQueue(runtime::Object* self, runtime::SEL cmd, runtime::Object* name,
                                          runtime::Object* messenger, runtime::Object* codec,
                                          runtime::Object* taskQueue) {
  auto* channel = dynamic_cast<Channel*>(self);
  if (channel == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  auto* text = foundation::valueAs<foundation::String>(name);
  // Refusal comes before bind, so a failed initializer leaves the channel's binding as it was. A
  // null task queue is accepted.
  if (text == nullptr || messenger == nullptr || codec == nullptr) return nullptr;
  channel->bind(
      {runtime::retainAs(text), runtime::retain(messenger), runtime::retain(codec), runtime::retain(taskQueue)});
  return self;
}

runtime::Object* initWithName(runtime::Object* self, runtime::SEL cmd, runtime::Object* name,
                              runtime::Object* messenger, runtime::Object* codec) {
  return initWithNameAndTaskQueue(self, cmd, name, messenger, codec, nullptr);
}

// The returned name is borrowed: the channel's own binding still holds it once the snapshot taken
// here is gone.
runtime::Object* channelName(runtime::Object* self, runtime::SEL cmd) { return boundChannel(self, cmd)->name.get(); }

runtime::Object* initialisedChannel(runtime::Id channel, runtime::Object* name, runtime::Object* messenger,
                                    runtime::Object* codec) {
  // The initializer is sent, not called directly, so a replacement installed on the class takes
  // effect, and its result is what gets returned.
  runtime::Object* initialised = runtime::send<runtime::Object*(runtime::Object*, runtime::Object*, runtime::Object*)>(
      channel.get(), runtime::sel("initWithName:binaryMessenger:codec:"), name, messenger, codec);
  // The channel parameter gives up its reference when this function ends; the extra autoreleased
  // one keeps the object alive for the caller.
  return runtime::autorelease(runtime::retain(initialised));
}

std::shared_ptr<const ChannelBinding> boundChannel(runtime::Object* self, runtime::SEL cmd) {
  auto* channel = dynamic_cast<Channel*>(self);
  if (channel == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  std::shared_ptr<const ChannelBinding> binding = channel->binding();
  if (!binding) {
    // For an unbound channel that receives sendMessage: the text reads
    // "-[FlutterBasicMessageChannel sendMessage:]: the channel was never initialised".
    throw runtime::Exception(runtime::kInternalInconsistencyException, "-[" + std::string(runtime::className(self)) +
                                                                           " " + std::string(cmd->name()) +
                                                                           "]: the channel was never initialised");
  }
  return binding;
}

void sendOnChannel(const ChannelBinding& binding, runtime::Object* message, runtime::Object* binaryReply) {
  // The selector has to match the number of arguments, so a missing reply picks the shorter method
  // instead of passing null to the longer one.
  if (binaryReply == nullptr) {
    runtime::send<void(runtime::Object*, runtime::Object*)>(
        binding.messenger.get(), runtime::sel("sendOnChannel:message:"), binding.name.get(), message);
  } else {
    runtime::send<void(runtime::Object*, runtime::Object*, runtime::Object*)>(
        binding.messenger.get(), runtime::sel("sendOnChannel:message:binaryReply:"), binding.name.get(), message,
        binaryReply);
  }
}

void setMessageHandlerOnChannel(const ChannelBinding& binding, runtime::Object* binaryHandler) {
  if (binding.taskQueue && binaryHandler != nullptr) {
    // The connection number the messenger returns is dropped, but the signature must still name it
    // as the result type.
    runtime::send<BinaryMessengerConnection(runtime::Object*, runtime::Object*, runtime::Object*)>(
        binding.messenger.get(), runtime::sel("setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:"),
        binding.name.get(), binaryHandler, binding.taskQueue.get());
  } else {
    runtime::send<BinaryMessengerConnection(runtime::Object*, runtime::Object*)>(
        binding.messenger.get(), runtime::sel("setMessageHandlerOnChannel:binaryMessageHandler:"), binding.name.get(),
        binaryHandler);
  }
}

// The selector must name a method that takes one object and returns one, as encode: and decode:
// do, because the send's signature is fixed here.
runtime::Object* callCodec(runtime::Object* codec, const char* selector, runtime::Object* argument) {
  return runtime::send<runtime::Object*(runtime::Object*)>(codec, runtime::sel(selector), argument);
}

}  // namespace orn::flutter::detail
