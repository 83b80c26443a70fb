/*
 * Builds and updates the JSON record of one notification in place: registration creates it, each
 * read overwrites the state fields, and a delivery adds its stamps and raises the count. Fields
 * not being written keep their values, so the delivery count survives later polls.
 */
#include "lock/signal_record.h"

#include <cstdint>

namespace orn::lock {

using nlohmann::ordered_json;

ordered_json registrationRecord(std::string_view name, notify::NotifyStatus status) {
  return ordered_json{{"name", name},
                      {"registrationStatus", static_cast<std::uint32_t>(status)},
                      {"notifications", std::uint64_t{0}}};
}

void recordReading(ordered_json& record, notify::NotifyStateReading reading, double wallTime) {
  const bool available = reading.status == notify::NotifyStatus::Ok;
  record["readStatus"] = static_cast<std::uint32_t>(reading.status);
  record["stateAvailable"] = available;
  // A failed query stores null and not the old word, so a poll that goes from 5 to unavailable
  // compares as a change in LockProbe::read.
  record["rawState"] = available ? ordered_json(reading.state) : ordered_json(nullptr);
  record["readAt"] = wallTime;
}

void recordDelivery(ordered_json& record, double wallTime, double continuousTime) {
  record["deliveredAt"] = wallTime;
  record["deliveredUptime"] = continuousTime;
  record["notifications"] = record.value("notifications", std::uint64_t{0}) + 1;
}

}  // namespace orn::lock
