#pragma once
// Observation of the Flutter binary messenger, below the channels: the messenger's send and
// handler operations are replaced once per messenger class, and basic-channel handlers and replies
// are wrapped, so that every crossing reaches the boundary traffic. Nothing the host passes or
// receives is changed.
//
// The wrappers return the callback to hand to the host framework in place of the host's own: a new
// block that observes and then calls the host's callback, or the host's callback itself when there
// is nothing to observe. The result is a strong reference; the caller keeps it until the framework
// has taken its own.

#include <nlohmann/json_fwd.hpp>

#include <string_view>

#include "platform/runtime/object.h"

// A channel was created on `messenger` (null is ignored): replaces the messenger class's four
// operations where their shapes allow it, once per class and operation for the process.
void ORNTrackMessenger(orn::runtime::Object* messenger);

// The messenger operations examined so far, "class/selector" to {"class", "selector", "status"};
// an empty object when none.
nlohmann::ordered_json ORNMessengerCoverage();

// The handler to install on a basic message channel in place of `handler` (null stays null).
orn::runtime::Id ORNWrapBasicHandler(orn::runtime::Object* channel, orn::runtime::Object* handler);

// The reply callback to pass on in place of `reply` for a send or an incoming message on a basic
// channel; `label` names the direction of the reply ("basic-out-reply", "basic-in-reply").
orn::runtime::Id ORNWrapBasicReply(orn::runtime::Object* channel, orn::runtime::Object* reply, std::string_view label);
