// The "lockProbe" section: the observation's records, with fixed texts on what they do not prove.

#include "lock/lock_internal.h"

namespace orn::lock {

namespace {

constexpr std::string_view kNote =
    "Notification receipt is not the physical lock time. Protected-data availability is not equivalent to screen "
    "lock. No display/backlight control APIs are called.";

}  // namespace

nlohmann::ordered_json LockProbe::snapshot() {
  assertMainThread();
  if (active_) {
    for (std::size_t index = 0; index < kWatchedNotifications.size(); ++index) read(index, false);
  }
  return nlohmann::ordered_json{
      {"active", active_},
      {"revision", signals_},
      {"signals", records_},
      {"stateInterpretation", "raw-unverified"},
      {"deliveryMayBeDelayedOrCoalesced", true},
      {"note", kNote},
  };
}

}  // namespace orn::lock
