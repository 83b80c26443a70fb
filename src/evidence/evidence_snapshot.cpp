// The evidence store's read-outs. The store has not been started yet, so they describe a store
// that never ran: "startedAt" 0, no events, no identities, the car connection not observed.

#include <nlohmann/json.hpp>

#include <cstdint>

#include "evidence/evidence.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kCorrelation =
    "nearest sampled message in time, not proof of same warning or causal ownership";

// The connection record when no status report was stored in the run.
Json connectionNotObserved() { return Json{{"reportedConnected", nullptr}, {"basis", "not-observed"}}; }

}  // namespace

Json ORNEvidenceContext() {
  return Json{
      {"connection", connectionNotObserved()},
      {"gpsCallbackCount", std::uint64_t{0}},
      {"gpsLocationItems", std::uint64_t{0}},
  };
}

Json ORNEvidenceSnapshot() {
  return Json{
      {"schema", 1},
      {"startedAt", 0.0},
      {"eventsByKind", Json::object()},
      {"retainedBytesByKind", Json::object()},
      {"uiKinds", Json::object()},
      {"uiKindBytes", std::uint64_t{0}},
      {"uiKindsDropped", std::uint64_t{0}},
      {"uiKindIdentityVerified", false},
      {"droppedByKind", Json::object()},
      {"observedObjectCounts", Json::object()},
      {"context", ORNEvidenceContext()},
      {"geographicCoordinatesRecorded", false},
      {"imageBytesRecorded", false},
      {"correlation", kCorrelation},
  };
}
