#pragma once
// The wrappers around the binary messenger's replies and handlers (internal to the messenger).

#include <string>
#include <string_view>

#include "platform/runtime/object.h"

namespace orn::messenger {

// The channel name a messenger operation was given: its text (valid while the name object lives),
// or "" when it is not a string.
std::string_view channelText(runtime::Object* channel);

// The reply to pass on for `reply`: while a run is live, on a channel name of 1 to 256 characters,
// a new reply that reports the reply data under `label` (only if the run is still the same one
// when it comes) and then calls the host's reply; otherwise the host's reply itself.
runtime::Id wrapWireReply(std::string_view channel, std::string_view label, runtime::Object* reply);

// The handler to install for `handler`: on a channel name of 1 to 256 characters, a new handler
// that reports each message as "wire-in", wraps its reply as "wire-in-reply" and calls the host's
// handler; otherwise the host's handler itself (null stays null).
runtime::Id wrapWireHandler(std::string_view channel, runtime::Object* handler);

}  // namespace orn::messenger
