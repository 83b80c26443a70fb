// The warning trace's read-outs. Besides the counts they carry the limits the trace applies and
// fixed statements of what it does not claim (distinct signs and sign coordinates unverified,
// coordinates and image bytes excluded).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>

#include "platform/json/object.h"
#include "warning/warning_trace.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_state.h"

using namespace orn::warning;

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kCatalogIdentity =
    "sanitized-payload groups excluding known distance/current-speed fields; other varying fields can split groups";
constexpr const char* kScope = "alert fields without coordinates or image bytes";

// Called with the lock held. Events come out in the order they were stored, and each is copied
// because the trace keeps its own for later read-outs.
Json eventsOf(const WarningTraceState& state) {
  Json events = Json::array();
  for (const StoredEvent& stored : state.events) events.push_back(stored.event);
  return events;
}

// Channels are listed in the order they were first inserted, which an ordered JSON object
// preserves.
Json samplingOf(const WarningTraceState& state) {
  Json sampling = Json::object();
  for (const auto& [channel, counters] : state.perChannelSampling.entries()) {
    sampling[channel] = {{"received", counters.received},
                         {"admitted", counters.admitted},
                         {"limited", counters.limited},
                         {"priorityAdmitted", counters.priorityAdmitted}};
  }
  return sampling;
}

// Each key is the digest of an alert's identity text, and the record under it carries its own
// "storedBytes".
Json kindsOf(const WarningTraceState& state) {
  Json kinds = Json::object();
  for (const auto& [kind, stored] : state.warningKinds.entries()) kinds[kind] = stored.record;
  return kinds;
}

}  // namespace

Json ORNWarningTraceSnapshot() {
  const WarningTraceState& state = warningTraceState();
  // Held until the return, so that the counts agree with the events and kinds copied beside them;
  // a store running meanwhile waits.
  std::lock_guard lock(warningTraceLock());
  // Built member by member into an object with room for all of them, so that the events and kinds
  // are moved in rather than copied (an initializer list copies its elements).
  Json snapshot = orn::json::objectWithRoom(28);
  // The room asked for above equals the number of members set from here on, so a new member should
  // raise it.
  snapshot["schema"] = 2;
  // Worked out at the time of reading: false once the deadline has passed, even with the flag
  // still set, and false when the clock gives no number. The events stay readable either way.
  snapshot["active"] = liveAt(state, ORNWarningTraceNow());
  snapshot["epoch"] = state.epoch.value_or("");
  snapshot["events"] = eventsOf(state);
  snapshot["bytes"] = state.bytes;
  // Counts events given up for newer ones as well as events refused for size or for a key beyond
  // the limit. With 1500 events held, a new alert pushes out the oldest routine event and adds one
  // here; if all 1500 carry alerts, a routine newcomer is refused and adds one to
  // "routineDroppedForAlerts" instead.
  snapshot["dropped"] = state.dropped;
  snapshot["routineDroppedForAlerts"] = state.routineDroppedForAlerts;
  snapshot["duplicates"] = state.duplicates;
  snapshot["rateLimited"] = state.rateLimited;
  snapshot["coordinateCandidateCount"] = state.coordinateCandidateCount;
  snapshot["maximumBytes"] = std::uint64_t{kMaximumBytes};
  snapshot["maximumEvents"] = std::uint64_t{kMaximumEvents};
  snapshot["signCoordinatesVerified"] = false;
  snapshot["perChannelSampling"] = samplingOf(state);
  snapshot["maximumPayloadChannels"] = static_cast<int>(kMaximumPayloadChannels);
  // "PerSecond" holds only while kWindowSeconds is 1.0.
  snapshot["globalRoutinePerSecond"] = static_cast<int>(kRoutinePerWindow);
  snapshot["globalPriorityPerSecond"] = static_cast<int>(kPriorityPerWindow);
  snapshot["warningKinds"] = kindsOf(state);
  snapshot["warningKindBytes"] = state.warningKindBytes;
  snapshot["warningKindsDropped"] = state.warningKindsDropped;
  snapshot["maximumWarningKinds"] = static_cast<int>(kMaximumWarningKinds);
  snapshot["maximumWarningKindBytes"] = static_cast<int>(kMaximumWarningKindBytes);
  // The cast cuts off fractions: 1.0 reads as 1, but an interval of 0.25 would read as 0.
  snapshot["sparsePrioritySeconds"] = static_cast<int>(kSparsePrioritySeconds);
  snapshot["sparseRoutineSeconds"] = static_cast<int>(kSparseRoutineSeconds);
  snapshot["catalogIdentity"] = kCatalogIdentity;
  snapshot["distinctSignsVerified"] = false;
  snapshot["coordinatesExcluded"] = true;
  snapshot["scope"] = kScope;
  return snapshot;
}

Json ORNWarningTraceCounters() {
  const WarningTraceState& state = warningTraceState();
  std::lock_guard lock(warningTraceLock());
  // Pairs that each begin with a string make this list an object rather than an array.
  // "lastAcceptedAt" is wall-clock time, unlike the scope's start and deadline, and is 0 until the
  // epoch stores its first event.
  return Json{
      {"retainedEvents", std::uint64_t{state.events.size()}},
      {"coordinateCandidates", state.coordinateCandidateCount},
      {"lastAcceptedAt", state.lastAcceptedAt},
      {"duplicates", state.duplicates},
      {"rateLimited", state.rateLimited},
  };
}
