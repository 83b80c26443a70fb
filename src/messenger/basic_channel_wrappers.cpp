// Wrappers of basic-channel handlers and replies: each crossing is reported to the boundary traffic
// of the channel's name tag, then the host's own callback gets exactly what it would have got.

#include "messenger/messenger.h"
#include "pipeline/pipeline.h"
#include "platform/flutter/callbacks.h"
#include "platform/runtime/block.h"

using orn::runtime::Id;
using orn::runtime::Object;

// The caller owns the returned reference on both paths, whether it is the original reply or a
// wrapper. The generation is captured at wrapping time, so a reply that arrives after it has
// changed is no longer observed but still reaches the host.
Id ORNWrapBasicReply(Object* channel, Object* reply, std::string_view label) {
  const std::uint64_t generation = ORNCurrentPipelineGeneration();
  if (generation == 0 || !ORNBasicChannel(channel) || orn::runtime::blockFunction<orn::flutter::MessageReply>(reply) == nullptr) {
    return orn::runtime::retain(reply);
  }
  // The channel is held weakly so that a pending reply does not keep it alive, while the host's
  // reply is retained because it may be called long after this function returns.
  return orn::runtime::makeBlock<orn::flutter::MessageReply>(
      [weakChannel = channel->weak(), label = std::string(label), generation, host = orn::runtime::retain(reply)](Object* value) {
        if (ORNCurrentPipelineGeneration() == generation) {
          if (const Id alive = weakChannel.lock()) ORNObserveBasic(alive.get(), label, value);
        }
        orn::runtime::callBlock<orn::flutter::MessageReply>(host.get(), value);
      });
}

// No generation is captured here: ORNWrapBasicReply reads the current one for each message, so a
// handler wrapped once keeps working across generations.
Id ORNWrapBasicHandler(Object* channel, Object* handler) {
  if (!ORNBasicChannel(channel) || orn::runtime::blockFunction<orn::flutter::MessageHandler>(handler) == nullptr) {
    return orn::runtime::retain(handler);
  }
  return orn::runtime::makeBlock<orn::flutter::MessageHandler>(
      [weakChannel = channel->weak(), host = orn::runtime::retain(handler)](Object* message, Object* reply) {
        const Id alive = weakChannel.lock();
        // Observing before the host runs puts the message ahead of its reply in the traffic, even
        // when the host replies from inside its handler.
        ORNObserveBasic(alive.get(), "basic-in", message);
        const Id wrapped = ORNWrapBasicReply(alive.get(), reply, "basic-in-reply");
        orn::runtime::callBlock<orn::flutter::MessageHandler>(host.get(), message, wrapped.get());
      });
}
