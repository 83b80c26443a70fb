#pragma once
// Lock observation: the system's lock-state, blanked-screen and display-status notifications,
// recorded with their raw, uninterpreted state words while a measurement runs. Owned by the main
// thread: each entry point called on another thread raises the runtime's internal-inconsistency
// exception. No display or backlight control is ever called.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string_view>

// Registers for the three notifications, starting from a clean state. `handler` receives each
// accepted delivery on the main thread: the notification name and its signal record.
void ORNLockStart(std::function<void(std::string_view name, const nlohmann::ordered_json& details)> handler);

// Cancels the registrations and drops the handler; deliveries already queued are ignored.
void ORNLockStop();

// The report's "lockProbe" section, also carried by every health sample. While observing, polls
// the three states first, so that a change without a delivery raises "revision".
nlohmann::ordered_json ORNLockSnapshot();
