// The evidence store's read-outs: the context that every health sample carries, and the report's
// "timeline" section with the warning views re-correlated to their nearest channel sample, which
// only a read-out taken after the run can see on both sides. Neither changes the store.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "platform/json/object.h"

using Json = nlohmann::ordered_json;
using namespace orn::evidence;

namespace {

constexpr const char* kCorrelation =
    "nearest sampled message in time, not proof of same warning or causal ownership";
constexpr double kNearSeconds = 5.0;
constexpr std::size_t kSnapshotMembers = 14;

// A warning view's record with the channel sample nearest in time: the one chosen when it was
// written stays unless a neighbour in time is strictly nearer; of two neighbours at the same
// distance the earlier wins. `next` is the first sample at or after the view.
Json recorrelated(const Json& view, const Json& samples, std::size_t next) {
  const double at = elapsedOf(view);
  const Json* best = nullptr;
  double delta = std::numeric_limits<double>::infinity();
  if (const auto stored = view.find("nearestChannelSample"); stored != view.end() && stored->is_object() &&
                                                               stored->contains("elapsed")) {
    best = &*stored;
    delta = at - elapsedOf(*stored);
  }
  for (std::size_t candidate = next == 0 ? 0 : next - 1; candidate <= next && candidate < samples.size(); ++candidate) {
    const double distance = at - elapsedOf(samples[candidate]);
    if (std::fabs(distance) < std::fabs(delta)) {
      best = &samples[candidate];
      delta = distance;
    }
  }
  if (best == nullptr) return view;
  const Json chosen = *best;
  Json copy = view;
  copy["nearestChannelSample"] = chosen;
  copy["sampleAgeSeconds"] = delta;
  copy["within5Seconds"] = std::fabs(delta) <= kNearSeconds;
  copy["correlationDirection"] = delta < 0 ? "following" : "preceding";
  copy.erase("nearestWireShape");
  if (const auto wire = chosen.find("wireShapeReference"); wire != chosen.end()) copy["nearestWireShape"] = *wire;
  return copy;
}

// One merge-like pass over the views and the samples, both in time order.
void recorrelateViews(Json& views, const Json& samples) {
  std::size_t next = 0;
  for (Json& view : views) {
    const double at = elapsedOf(view);
    while (next < samples.size() && elapsedOf(samples[next]) < at) ++next;
    view = recorrelated(view, samples, next);
  }
}

Json countsByKind(const EvidenceState& state, bool dropped) {
  Json counts = Json::object();
  for (std::size_t index = 0; index < kKindBudgets.size(); ++index) {
    const KindStore& store = state.kinds[index];
    if (dropped ? store.dropListed : store.listed) {
      counts[std::string(kKindBudgets[index].kind)] = dropped ? store.dropped : std::uint64_t{store.retainedBytes};
    }
  }
  return counts;
}

Json eventsByKind(const EvidenceState& state) {
  Json events = Json::object();
  for (std::size_t index = 0; index < kKindBudgets.size(); ++index) {
    const KindStore& store = state.kinds[index];
    if (!store.listed) continue;
    Json kept = Json::array();
    for (const StoredEntry& entry : store.events) kept.push_back(entry.data);
    events[std::string(kKindBudgets[index].kind)] = std::move(kept);
  }
  return events;
}

Json objectCounts(const EvidenceState& state) {
  Json counts = Json::object();
  for (const auto& [kind, count] : state.objectCounters) counts[kind] = count;
  return counts;
}

}  // namespace

namespace orn::evidence {

Json connectionNotObserved() { return Json{{"reportedConnected", nullptr}, {"basis", "not-observed"}}; }

double elapsedOf(const Json& record) {
  const auto found = record.find("elapsed");
  return found != record.end() && found->is_number() ? found->get<double>() : std::numeric_limits<double>::quiet_NaN();
}

Json storedEvidence() {
  std::lock_guard lock(evidenceLock());
  const EvidenceState& state = evidenceState();
  return Json{
      {"startedAt", state.startedAt},
      {"eventsByKind", eventsByKind(state)},
      {"retainedBytesByKind", countsByKind(state, false)},
      {"droppedByKind", countsByKind(state, true)},
      {"observedObjectCounts", objectCounts(state)},
  };
}

}  // namespace orn::evidence

Json ORNEvidenceContext() {
  std::lock_guard lock(evidenceLock());
  const EvidenceState& state = evidenceState();
  return Json{
      {"connection", state.latestConnection ? *state.latestConnection : connectionNotObserved()},
      {"gpsCallbackCount", state.gpsCallbackCount},
      {"gpsLocationItems", state.gpsLocationItems},
  };
}

Json ORNEvidenceSnapshot() {
  std::lock_guard lock(evidenceLock());
  const EvidenceState& state = evidenceState();
  Json events = eventsByKind(state);
  if (const auto views = events.find("ui"); views != events.end()) {
    const auto samples = events.find("channel");
    recorrelateViews(*views, samples != events.end() ? *samples : Json::array());
  }
  Json uiKinds = Json::object();
  for (const auto& [kind, entry] : state.uiKindCatalogue) uiKinds[kind] = entry;

  Json snapshot = orn::json::objectWithRoom(kSnapshotMembers);
  snapshot["schema"] = 1;
  snapshot["startedAt"] = state.startedAt;
  snapshot["eventsByKind"] = std::move(events);
  snapshot["retainedBytesByKind"] = countsByKind(state, false);
  snapshot["uiKinds"] = std::move(uiKinds);
  snapshot["uiKindBytes"] = state.uiKindBytes;
  snapshot["uiKindsDropped"] = state.uiKindsDropped;
  snapshot["uiKindIdentityVerified"] = false;
  snapshot["droppedByKind"] = countsByKind(state, true);
  snapshot["observedObjectCounts"] = objectCounts(state);
  snapshot["context"] = ORNEvidenceContext();
  snapshot["geographicCoordinatesRecorded"] = false;
  snapshot["imageBytesRecorded"] = false;
  snapshot["correlation"] = kCorrelation;
  return snapshot;
}
