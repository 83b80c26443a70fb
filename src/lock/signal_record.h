#pragma once
// A signal record: what is known of one watched notification, replaced on every read. Its keys,
// in order: "name", "registrationStatus", "notifications", then after the first read "readStatus",
// "stateAvailable", "rawState" (the uninterpreted state word, or null) and "readAt", and after
// the first accepted delivery "deliveredAt" and "deliveredUptime".

#include <nlohmann/json.hpp>

#include <string_view>

#include "platform/notify/notify_service.h"

namespace orn::lock {

// Stands for "not known yet" before a registration returns, and for a read without a registration.
inline constexpr notify::NotifyStatus kNoRegistration = notify::NotifyStatus::Failed;

// The record of a notification whose registration returned `status` (kNoRegistration before it
// returns), with no delivery yet.
nlohmann::ordered_json registrationRecord(std::string_view name, notify::NotifyStatus status);

// Writes a state query's outcome, read at `wallTime` (seconds since 1970).
void recordReading(nlohmann::ordered_json& record, notify::NotifyStateReading reading, double wallTime);

// Counts an accepted delivery and stamps it with the wall time and the continuous clock.
void recordDelivery(nlohmann::ordered_json& record, double wallTime, double continuousTime);

}  // namespace orn::lock
