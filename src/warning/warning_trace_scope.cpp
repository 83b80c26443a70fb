// The warning trace's scope: which measurement (epoch) the trace belongs to and until when it
// admits payloads. A new epoch empties everything the last one collected; closing keeps it for
// the report.

#include <limits>
#include <mutex>
#include <string>

#include "common/never_destroyed.h"
#include "platform/dispatch/clock.h"
#include "warning/warning_trace.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_state.h"

namespace orn::warning {

// Both live for the process: channel traffic reaches them on host threads while it exits.
WarningTraceState& warningTraceState() {
  static NeverDestroyed<WarningTraceState> state;
  return *state;
}

std::recursive_mutex& warningTraceLock() {
  static NeverDestroyed<std::recursive_mutex> lock;
  return *lock;
}

}  // namespace orn::warning

using namespace orn::warning;

namespace {

double ORNWarningTraceDuration(double duration) noexcept {
  for (double accepted : {120.0, 900.0, 1800.0, 3600.0}) {
    if (duration == accepted) return duration;
  }
  return 1800.0;
}

// Called with the lock held.
void beginEpoch(WarningTraceState& state, std::string_view epoch, double duration) {
  state.epoch = std::string(epoch);
  ++state.generation;
  state.nextSetterAt = 0;
  state.rates.clear();
  state.windowStart = 0;
  state.routineInWindow = 0;
  state.priorityInWindow = 0;
  state.events.clear();
  state.routineEvents = 0;
  state.lastDigestByKey.clear();
  state.stackCapturedKeys.clear();
  state.perChannelSampling.clear();
  state.warningKinds.clear();
  state.coordinateCandidateCount = 0;
  state.rateLimited = 0;
  state.duplicates = 0;
  state.dropped = 0;
  state.bytes = 0;
  state.lastAcceptedAt = 0;
  state.routineDroppedForAlerts = 0;
  state.warningKindsDropped = 0;
  state.warningKindBytes = 0;
  const double now = ORNWarningTraceNow();
  state.startedAt.store(now, std::memory_order_relaxed);
  state.deadline.store(now + ORNWarningTraceDuration(duration), std::memory_order_relaxed);
}

}  // namespace

double ORNWarningTraceNow() noexcept {
  return orn::dispatch::continuousSecondsOr(std::numeric_limits<double>::quiet_NaN());
}

void ORNWarningTraceSetScopeForDuration(bool active, std::string_view epoch, double duration) {
  std::lock_guard lock(warningTraceLock());
  WarningTraceState& state = warningTraceState();
  if (active && (!state.epoch || *state.epoch != epoch)) beginEpoch(state, epoch, duration);
  state.active.store(active, std::memory_order_release);
}

void ORNWarningTraceSetScope(bool active, std::string_view epoch) { ORNWarningTraceSetScopeForDuration(active, epoch, 120.0); }

bool ORNWarningTraceActive() noexcept { return liveAt(warningTraceState(), ORNWarningTraceNow()); }
