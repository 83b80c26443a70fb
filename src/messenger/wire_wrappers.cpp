#include "messenger/wire_wrappers.h"

#include "messenger/observed_crossing.h"
#include "pipeline/pipeline.h"
#include "platform/flutter/callbacks.h"
#include "platform/foundation/string.h"
#include "platform/foundation/utf16.h"
#include "platform/runtime/block.h"

namespace orn::messenger {
namespace {

constexpr std::size_t kLongestChannelName = 256;

// Any text of at least one byte is at least one UTF-16 unit long.
bool isWrappableName(std::string_view channel) {
  return !channel.empty() && foundation::fitsUtf16Units(channel, kLongestChannelName);
}

}  // namespace

std::string_view channelText(runtime::Object* channel) {
  const auto* name = foundation::valueAs<foundation::String>(channel);
  return name != nullptr ? std::string_view(name->utf8()) : std::string_view();
}

runtime::Id wrapWireReply(std::string_view channel, std::string_view label, runtime::Object* reply) {
  const std::uint64_t generation = ORNCurrentPipelineGeneration();
  // A callback of another shape is passed on as it is: the probe never calls what it cannot type.
  if (generation == 0 || !isWrappableName(channel) || runtime::blockFunction<flutter::BinaryReply>(reply) == nullptr) {
    return runtime::retain(reply);
  }
  return runtime::makeBlock<flutter::BinaryReply>(
      [channel = std::string(channel), label = std::string(label), generation, host = runtime::retain(reply)](runtime::Object* data) {
        if (ORNCurrentPipelineGeneration() == generation) ORNObserveWire(channel, label, data);
        const HostCallback callback;
        runtime::callBlock<flutter::BinaryReply>(host.get(), data);
      });
}

runtime::Id wrapWireHandler(std::string_view channel, runtime::Object* handler) {
  if (!isWrappableName(channel) || runtime::blockFunction<flutter::BinaryMessageHandler>(handler) == nullptr) {
    return runtime::retain(handler);
  }
  return runtime::makeBlock<flutter::BinaryMessageHandler>(
      [channel = std::string(channel), host = runtime::retain(handler)](runtime::Object* message, runtime::Object* reply) {
        ORNObserveWire(channel, "wire-in", message);
        const runtime::Id wrapped = wrapWireReply(channel, "wire-in-reply", reply);
        const HostCallback callback;
        runtime::callBlock<flutter::BinaryMessageHandler>(host.get(), message, wrapped.get());
      });
}

}  // namespace orn::messenger
