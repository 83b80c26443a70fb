#pragma once
// The evidence store's inner contract, shared by its observers and read-outs: the store clock,
// the re-entrant evidence lock, the state that lock guards, and the writer.
//
// Rules: every field of EvidenceState is read and written only with the evidence lock held; the
// run's window and generation are atomics that observers read without it (evidence.h). Every
// collection is emptied at each start and kept after a stop, so that a stopped run stays readable.

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/runtime/object.h"

// Seconds of the device's continuous clock, through the timebase read once on first use;
// not-a-number when that timebase's denominator is 0, which keeps the store inactive.
double ORNEvidenceNow() noexcept;

// Stores one evidence event of `kind` ("connection", "gps", "sleep", "channel", "ui" or "wire")
// named `event`, deduplicated under `key` when `onlyIfChanged`: `details` with "event", "id",
// "elapsed" and "at" added. The stored record, or nothing when the write was refused (inactive
// store, unknown kind, over-long name or key, key table full, details unchanged) or dropped (the
// record's compact text is over 8192 bytes). Older events of the kind are evicted to keep its
// count and byte budgets. Call with the evidence lock held.
std::optional<nlohmann::ordered_json> ORNEvidenceWrite(std::string_view kind, std::string_view event,
                                                       std::string_view key, const nlohmann::ordered_json& details,
                                                       bool onlyIfChanged);

namespace orn::evidence {

// The run's window on the store clock and its generation: atomics that observers read without
// the lock.
struct EvidenceRun {
  std::atomic<bool> active{false};
  std::atomic<double> start{0};
  std::atomic<double> end{0};
  std::atomic<std::uint64_t> generation{0};
};

// Defined here so that an observer outside a run returns without a call. Its atomics have no
// destructor, so it outlives the process's exit as the observers on host threads need.
inline EvidenceRun& evidenceRun() {
  static EvidenceRun run;
  return run;
}

// The first test of an observer on the host's hot paths: a run was started and not stopped. Its
// window may still have passed; storeActive tells.
inline bool evidenceRunOpen() noexcept { return evidenceRun().active.load(std::memory_order_acquire); }

// ORNEvidenceActive for the observers: a run is open and its window holds the store clock now.
inline bool storeActive() noexcept {
  const EvidenceRun& run = evidenceRun();
  if (!run.active.load(std::memory_order_acquire)) return false;
  const double now = ORNEvidenceNow();
  return std::isfinite(now) && now >= run.start.load(std::memory_order_acquire) &&
         now < run.end.load(std::memory_order_acquire);
}

// The evidence lock: re-entrant, so that a read-out may call another while holding it. Never taken
// while the runtime lock is held.
std::recursive_mutex& evidenceLock();

// --- Budgets ---------------------------------------------------------------------------------

struct KindBudget {
  std::string_view kind;
  std::size_t events;
  std::size_t bytes;
};

inline constexpr std::array<KindBudget, 6> kKindBudgets{{
    {"connection", 64, 32768},
    {"gps", 128, 65536},
    {"sleep", 128, 65536},
    {"channel", 256, 131072},
    {"ui", 512, 524288},
    {"wire", 128, 262144},
}};

inline constexpr std::size_t kLongestEventName = 80;
inline constexpr std::size_t kLongestKey = 320;
inline constexpr std::size_t kLongestRecord = 8192;
inline constexpr std::size_t kMaximumLastValues = 512;

// --- State -----------------------------------------------------------------------------------

// One kept event: its record and the length of the record's compact text.
struct StoredEntry {
  std::size_t bytes = 0;
  nlohmann::ordered_json data;
};

// What the store keeps of one kind. `listed` and `dropListed` say whether the kind has an entry in
// the report's maps: a kind appears once it stored, or dropped, an event in the run.
struct KindStore {
  std::deque<StoredEntry> events;
  std::size_t retainedBytes = 0;
  std::uint64_t dropped = 0;
  bool listed = false;
  bool dropListed = false;
};

struct EvidenceState {
  double startedAt = 0;  // wall clock at the start
  std::uint64_t eventCounter = 0;
  std::array<KindStore, kKindBudgets.size()> kinds;  // in the order of kKindBudgets
  std::map<std::string, nlohmann::ordered_json, std::less<>> lastValues;
  std::map<std::string, std::uint32_t, std::less<>> objectCounters;
  // Kept beside the events by the observers.
  std::map<std::string, double, std::less<>> wireRateLimits;
  std::map<std::string, nlohmann::ordered_json, std::less<>> latestWireShapeByChannel;
  std::map<std::string, nlohmann::ordered_json, std::less<>> latestChannelSampleByChannel;
  std::map<std::string, nlohmann::ordered_json, std::less<>> uiKindCatalogue;
  std::uint64_t uiKindBytes = 0;
  std::uint64_t uiKindsDropped = 0;
  std::optional<nlohmann::ordered_json> latestConnection;
  std::uint64_t gpsCallbackCount = 0;
  std::uint64_t gpsLocationItems = 0;
  std::set<std::uint32_t> gpsManagersSeen;  // the managers' identities in the run
};

// The store's state. Lives for the process: host threads may reach it until the process ends.
EvidenceState& evidenceState();

// The store's start time on the store clock (the run's window opens there).
inline double evidenceStart() noexcept { return evidenceRun().start.load(std::memory_order_acquire); }

// The generation of the current run, read directly: unlike ORNEvidenceGeneration it is not 0
// while inactive, so that work begun in a run can tell whether another run has started since.
inline std::uint64_t currentGeneration() noexcept {
  return evidenceRun().generation.load(std::memory_order_acquire);
}

// For tests: `pause` runs on the observer's thread between a wire walk and the storing of its
// shape, where a test may begin another run. Unset (null), it costs the observer one relaxed load.
void setWireWalkPauseForTesting(void (*pause)());

// The connection record of a run in which no status report was stored.
nlohmann::ordered_json connectionNotObserved();

// A record's "elapsed" (store-clock seconds since the start), or not-a-number when it has none.
double elapsedOf(const nlohmann::ordered_json& record);

// The kept events, accounting and identity counts of the store (or of its last run), as the
// report's timeline section lists them: "startedAt", "eventsByKind", "retainedBytesByKind",
// "droppedByKind" and "observedObjectCounts". Takes the evidence lock.
nlohmann::ordered_json storedEvidence();

}  // namespace orn::evidence
