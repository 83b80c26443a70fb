#pragma once
// What method channels and basic message channels share: the binding their initializer makes to a
// name, a binary messenger, a codec and an optional task queue, and the messenger calls that every
// channel operation ends in. Those calls are sends, so whatever the messenger's class does with
// them (including replacements installed on it) applies. Internal to the Flutter framework.

#include <memory>
#include <mutex>

#include "platform/foundation/string.h"
#include "platform/runtime/object.h"
#include "platform/runtime/selector.h"

namespace orn::flutter::detail {

struct ChannelBinding {
  std::shared_ptr<foundation::String> name;
  runtime::Id messenger;
  runtime::Id codec;
  runtime::Id taskQueue;  // null: handlers run on the platform thread
};

class Channel : public runtime::Object {
 public:
  // The binding, or null before the initializer has run.
  std::shared_ptr<const ChannelBinding> binding() const;
  void bind(ChannelBinding binding);

 protected:
  explicit Channel(runtime::Class* cls) noexcept : Object(cls) {}

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ChannelBinding> binding_;
};

// Method implementations that both channel classes register.
// initWithName:binaryMessenger:codec:[taskQueue:]: self once bound, or null when the name is not a
// string or the messenger or codec is missing.
runtime::Object* initWithName(runtime::Object* self, runtime::SEL cmd, runtime::Object* name,
                              runtime::Object* messenger, runtime::Object* codec);
runtime::Object* initWithNameAndTaskQueue(runtime::Object* self, runtime::SEL cmd, runtime::Object* name,
                                          runtime::Object* messenger, runtime::Object* codec,
                                          runtime::Object* taskQueue);
// name
runtime::Object* channelName(runtime::Object* self, runtime::SEL cmd);

// What the class-method constructors return: the new channel after the initializer send,
// autoreleased, or null when the initializer refuses.
runtime::Object* initialisedChannel(runtime::Id channel, runtime::Object* name, runtime::Object* messenger,
                                    runtime::Object* codec);

// The binding of a channel that received `cmd`; the runtime's internal-inconsistency exception
// when it was never initialised.
std::shared_ptr<const ChannelBinding> boundChannel(runtime::Object* self, runtime::SEL cmd);

// sendOnChannel:message:, or sendOnChannel:message:binaryReply: when a reply block is given.
void sendOnChannel(const ChannelBinding& binding, runtime::Object* message, runtime::Object* binaryReply = nullptr);
// setMessageHandlerOnChannel:binaryMessageHandler:, with taskQueue: when the channel has one and a
// handler is being installed (a removal names no queue).
void setMessageHandlerOnChannel(const ChannelBinding& binding, runtime::Object* binaryHandler);

// Sends a codec method that takes one object and returns one. Callbacks that a messenger keeps hold
// the codec alone, never the binding: the binding holds the messenger, which would then hold itself.
runtime::Object* callCodec(runtime::Object* codec, const char* selector, runtime::Object* argument);

}  // namespace orn::flutter::detail
