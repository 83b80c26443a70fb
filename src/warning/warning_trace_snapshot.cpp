// The warning trace's read-outs. Besides the counts they carry the limits the trace applies and
// fixed statements of what it does not claim (distinct signs and sign coordinates unverified,
// coordinates and image bytes excluded). No scope has been opened yet, so they describe a trace
// that never ran: no epoch, no events, every counter 0.

#include <nlohmann/json.hpp>

#include <cstdint>

#include "warning/warning_trace.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kMaximumBytes = 1572864;
constexpr std::uint64_t kMaximumEvents = 1500;
constexpr int kMaximumPayloadChannels = 128;
constexpr int kGlobalRoutinePerSecond = 8;
constexpr int kGlobalPriorityPerSecond = 8;
constexpr int kMaximumWarningKinds = 128;
constexpr int kMaximumWarningKindBytes = 393216;
constexpr int kSparsePrioritySeconds = 1;
constexpr int kSparseRoutineSeconds = 10;

constexpr const char* kCatalogIdentity =
    "sanitized-payload groups excluding known distance/current-speed fields; other varying fields can split groups";
constexpr const char* kScope = "alert fields without coordinates or image bytes";

}  // namespace

Json ORNWarningTraceSnapshot() {
  return Json{
      {"schema", 2},
      {"active", false},
      {"epoch", ""},
      {"events", Json::array()},
      {"bytes", std::uint64_t{0}},
      {"dropped", std::uint64_t{0}},
      {"routineDroppedForAlerts", std::uint64_t{0}},
      {"duplicates", std::uint64_t{0}},
      {"rateLimited", std::uint64_t{0}},
      {"coordinateCandidateCount", std::uint64_t{0}},
      {"maximumBytes", kMaximumBytes},
      {"maximumEvents", kMaximumEvents},
      {"signCoordinatesVerified", false},
      {"perChannelSampling", Json::object()},
      {"maximumPayloadChannels", kMaximumPayloadChannels},
      {"globalRoutinePerSecond", kGlobalRoutinePerSecond},
      {"globalPriorityPerSecond", kGlobalPriorityPerSecond},
      {"warningKinds", Json::object()},
      {"warningKindBytes", std::uint64_t{0}},
      {"warningKindsDropped", std::uint64_t{0}},
      {"maximumWarningKinds", kMaximumWarningKinds},
      {"maximumWarningKindBytes", kMaximumWarningKindBytes},
      {"sparsePrioritySeconds", kSparsePrioritySeconds},
      {"sparseRoutineSeconds", kSparseRoutineSeconds},
      {"catalogIdentity", kCatalogIdentity},
      {"distinctSignsVerified", false},
      {"coordinatesExcluded", true},
      {"scope", kScope},
  };
}

Json ORNWarningTraceCounters() {
  return Json{
      {"retainedEvents", std::uint64_t{0}},
      {"coordinateCandidates", std::uint64_t{0}},
      {"lastAcceptedAt", 0.0},
      {"duplicates", std::uint64_t{0}},
      {"rateLimited", std::uint64_t{0}},
  };
}
