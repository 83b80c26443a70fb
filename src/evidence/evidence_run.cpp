// The evidence store's run: its clock, its lock, and the start that opens a window and empties
// everything the last run kept.

#include <limits>
#include <mutex>

#include "common/never_destroyed.h"
#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "platform/dispatch/clock.h"

namespace orn::evidence {
namespace {

// The window a start accepts: one of the measurement's durations, else half an hour.
double acceptedDuration(double duration) {
  for (const double offered : {120.0, 900.0, 1800.0, 3600.0}) {
    if (duration == offered) return duration;
  }
  return 1800.0;
}

}  // namespace

std::recursive_mutex& evidenceLock() {
  static orn::NeverDestroyed<std::recursive_mutex> lock;
  return *lock;
}

// Lives for the process: the evidence observers run on host threads while it exits.
EvidenceState& evidenceState() {
  static orn::NeverDestroyed<EvidenceState> state;
  return *state;
}

}  // namespace orn::evidence

using namespace orn::evidence;

double ORNEvidenceNow() noexcept {
  // The phone's timebase does not change while a process runs: it is read once.
  static const orn::dispatch::Timebase base = orn::dispatch::timebase();
  if (base.denominator == 0) return std::numeric_limits<double>::quiet_NaN();
  const auto ticks = static_cast<double>(orn::dispatch::continuousTicks());
  return ticks * base.numerator / base.denominator / 1e9;
}

void ORNEvidenceStart(double duration) {
  std::lock_guard lock(evidenceLock());
  EvidenceRun& state = evidenceRun();
  // Cleared first and set last: an observer sees no run or a fully reset one.
  state.active.store(false, std::memory_order_release);
  state.generation.fetch_add(1, std::memory_order_acq_rel);
  const double start = ORNEvidenceNow();
  state.start.store(start, std::memory_order_release);
  EvidenceState& contents = evidenceState();
  contents = EvidenceState();
  contents.startedAt = orn::dispatch::wallSeconds();
  state.end.store(start + acceptedDuration(duration), std::memory_order_release);
  state.active.store(true, std::memory_order_release);
}

void ORNEvidenceStop() {
  std::lock_guard lock(evidenceLock());
  evidenceRun().active.store(false, std::memory_order_release);
}

bool ORNEvidenceActive() noexcept { return storeActive(); }

std::uint64_t ORNEvidenceGeneration() noexcept { return ORNEvidenceActive() ? currentGeneration() : 0; }
