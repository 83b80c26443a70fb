// Reading the watched states: polls, and deliveries from the notification service.

#include "lock/lock_internal.h"
#include "lock/signal_record.h"
#include "platform/dispatch/clock.h"

namespace orn::lock {

using nlohmann::ordered_json;

ordered_json LockProbe::read(std::size_t index, bool delivered) {
  const ordered_json& previous = records_[index];
  ordered_json record = previous;
  const notify::NotifyToken token = tokens_[index];
  const notify::NotifyStateReading reading =
      token >= 0 ? notify::getState(token) : notify::NotifyStateReading{kNoRegistration, 0};
  const double wallTime = dispatch::wallSeconds();
  recordReading(record, reading, wallTime);
  // A change that came without a delivery is counted here; the first read after registration has
  // nothing to compare with.
  if (!delivered && previous.contains("rawState") && previous["rawState"] != record["rawState"]) ++signals_;
  if (delivered) recordDelivery(record, wallTime, dispatch::continuousSecondsOr(0.0));
  records_[index] = record;
  return record;
}

void LockProbe::deliver(std::size_t index, notify::NotifyToken token, std::uint64_t generation) {
  if (!active_ || generation != generation_ || token != tokens_[index]) return;
  ++signals_;
  const ordered_json record = read(index, true);
  // The handler runs from a copy: it may stop or restart the observation, which replaces handler_.
  const LockHandler handler = handler_;
  if (handler) handler(kWatchedNotifications[index], record);
}

}  // namespace orn::lock
