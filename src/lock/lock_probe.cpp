// Lock observation. Nothing is registered yet, so the snapshot is that of an observation never
// started: inactive, revision 0, no signal records. Its fixed texts say that the raw states are
// unverified and that receipt of a notification is not the physical lock time.

#include <nlohmann/json.hpp>

#include <cstdint>

#include "lock/lock_probe.h"

void ORNLockStart(std::function<void(std::string_view, const nlohmann::ordered_json&)> /*handler*/) {}

void ORNLockStop() {}

nlohmann::ordered_json ORNLockSnapshot() {
  return nlohmann::ordered_json{
      {"active", false},
      {"revision", std::uint64_t{0}},
      {"signals", nlohmann::ordered_json::array()},
      {"stateInterpretation", "raw-unverified"},
      {"deliveryMayBeDelayedOrCoalesced", true},
      {"note",
       "Notification receipt is not the physical lock time. Protected-data availability is not equivalent to "
       "screen lock. No display/backlight control APIs are called."},
  };
}
