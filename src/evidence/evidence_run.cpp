// The evidence store's run: its window on the store clock and its generation, which observers read
// without the lock.

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "common/never_destroyed.h"
#include "evidence/evidence.h"
#include "platform/dispatch/clock.h"

namespace {

struct EvidenceRun {
  std::atomic<bool> active{false};
  std::atomic<double> start{0};
  std::atomic<double> end{0};
  std::atomic<std::uint64_t> generation{0};
};

// Both live for the process: the evidence observers run on host threads while it exits.
EvidenceRun& run() {
  static orn::NeverDestroyed<EvidenceRun> state;
  return *state;
}

std::recursive_mutex& evidenceLock() {
  static orn::NeverDestroyed<std::recursive_mutex> lock;
  return *lock;
}

// Seconds of the continuous clock; not-a-number when the timebase is unusable.
double ORNEvidenceNow() noexcept {
  return orn::dispatch::continuousSeconds().value_or(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

void ORNEvidenceStart(double duration) {
  std::lock_guard lock(evidenceLock());
  EvidenceRun& state = run();
  // Cleared first and set last: an observer sees no run or a fully reset one.
  state.active.store(false, std::memory_order_release);
  state.generation.fetch_add(1, std::memory_order_acq_rel);
  const double start = ORNEvidenceNow();
  state.start.store(start, std::memory_order_relaxed);
  double accepted = 1800.0;
  for (double offered : {120.0, 900.0, 1800.0, 3600.0}) {
    if (duration == offered) accepted = duration;
  }
  state.end.store(start + accepted, std::memory_order_relaxed);
  state.active.store(true, std::memory_order_release);
}

void ORNEvidenceStop() {
  std::lock_guard lock(evidenceLock());
  run().active.store(false, std::memory_order_release);
}

bool ORNEvidenceActive() noexcept {
  const EvidenceRun& state = run();
  if (!state.active.load(std::memory_order_acquire)) return false;
  const double now = ORNEvidenceNow();
  if (!std::isfinite(now) || now < state.start.load(std::memory_order_acquire)) return false;
  return now < state.end.load(std::memory_order_acquire);
}

std::uint64_t ORNEvidenceGeneration() noexcept { return run().generation.load(std::memory_order_acquire); }
