// The warning trace's read-outs. Besides the counts they carry the limits the trace applies and
// fixed statements of what it does not claim (distinct signs and sign coordinates unverified,
// coordinates and image bytes excluded).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>

#include "warning/warning_trace.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_state.h"

using namespace orn::warning;

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kCatalogIdentity =
    "sanitized-payload groups excluding known distance/current-speed fields; other varying fields can split groups";
constexpr const char* kScope = "alert fields without coordinates or image bytes";

Json eventsOf(const WarningTraceState& state) {
  Json events = Json::array();
  for (const StoredEvent& stored : state.events) events.push_back(stored.event);
  return events;
}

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

Json kindsOf(const WarningTraceState& state) {
  Json kinds = Json::object();
  for (const auto& [kind, stored] : state.warningKinds.entries()) kinds[kind] = stored.record;
  return kinds;
}

}  // namespace

Json ORNWarningTraceSnapshot() {
  const WarningTraceState& state = warningTraceState();
  std::lock_guard lock(warningTraceLock());
  return Json{
      {"schema", 2},
      {"active", liveAt(state, ORNWarningTraceNow())},
      {"epoch", state.epoch.value_or("")},
      {"events", eventsOf(state)},
      {"bytes", state.bytes},
      {"dropped", state.dropped},
      {"routineDroppedForAlerts", state.routineDroppedForAlerts},
      {"duplicates", state.duplicates},
      {"rateLimited", state.rateLimited},
      {"coordinateCandidateCount", state.coordinateCandidateCount},
      {"maximumBytes", std::uint64_t{kMaximumBytes}},
      {"maximumEvents", std::uint64_t{kMaximumEvents}},
      {"signCoordinatesVerified", false},
      {"perChannelSampling", samplingOf(state)},
      {"maximumPayloadChannels", static_cast<int>(kMaximumPayloadChannels)},
      {"globalRoutinePerSecond", static_cast<int>(kRoutinePerWindow)},
      {"globalPriorityPerSecond", static_cast<int>(kPriorityPerWindow)},
      {"warningKinds", kindsOf(state)},
      {"warningKindBytes", state.warningKindBytes},
      {"warningKindsDropped", state.warningKindsDropped},
      {"maximumWarningKinds", static_cast<int>(kMaximumWarningKinds)},
      {"maximumWarningKindBytes", static_cast<int>(kMaximumWarningKindBytes)},
      {"sparsePrioritySeconds", static_cast<int>(kSparsePrioritySeconds)},
      {"sparseRoutineSeconds", static_cast<int>(kSparseRoutineSeconds)},
      {"catalogIdentity", kCatalogIdentity},
      {"distinctSignsVerified", false},
      {"coordinatesExcluded", true},
      {"scope", kScope},
  };
}

Json ORNWarningTraceCounters() {
  const WarningTraceState& state = warningTraceState();
  std::lock_guard lock(warningTraceLock());
  return Json{
      {"retainedEvents", std::uint64_t{state.events.size()}},
      {"coordinateCandidates", state.coordinateCandidateCount},
      {"lastAcceptedAt", state.lastAcceptedAt},
      {"duplicates", state.duplicates},
      {"rateLimited", state.rateLimited},
  };
}
