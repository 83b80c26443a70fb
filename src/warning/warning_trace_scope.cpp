// The warning trace's scope: which measurement (epoch) the trace belongs to and until when it
// admits payloads.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/clock.h"
#include "warning/warning_trace.h"

namespace {

struct WarningTraceScope {
  // Read without the lock.
  std::atomic<bool> active{false};
  std::atomic<double> startedAt{0};
  std::atomic<double> deadline{0};
  // Under the lock.
  std::optional<std::string> epoch;
  std::uint64_t generation = 0;
};

WarningTraceScope& scope() {
  static WarningTraceScope state;
  return state;
}

std::recursive_mutex& warningTraceLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Seconds of the continuous clock; not-a-number when the timebase is unusable, so the trace is closed.
double ORNWarningTraceNow() noexcept {
  return orn::dispatch::continuousSeconds().value_or(std::numeric_limits<double>::quiet_NaN());
}

double ORNWarningTraceDuration(double duration) noexcept {
  for (double accepted : {120.0, 900.0, 1800.0, 3600.0}) {
    if (duration == accepted) return duration;
  }
  return 1800.0;
}

}  // namespace

void ORNWarningTraceSetScopeForDuration(bool active, std::string_view epoch, double duration) {
  std::lock_guard lock(warningTraceLock());
  WarningTraceScope& state = scope();
  if (active && (!state.epoch || *state.epoch != epoch)) {
    state.epoch = std::string(epoch);
    ++state.generation;
    const double now = ORNWarningTraceNow();
    state.startedAt.store(now, std::memory_order_relaxed);
    state.deadline.store(now + ORNWarningTraceDuration(duration), std::memory_order_relaxed);
  }
  state.active.store(active, std::memory_order_release);
}

void ORNWarningTraceSetScope(bool active, std::string_view epoch) { ORNWarningTraceSetScopeForDuration(active, epoch, 120.0); }

bool ORNWarningTraceActive() noexcept {
  const WarningTraceScope& state = scope();
  return state.active.load(std::memory_order_acquire) && ORNWarningTraceNow() < state.deadline.load(std::memory_order_acquire);
}

// Payload admission and sanitising come with the trace's store; until then no payload is kept.
void ORNWarningTracePayload(std::string_view /*channel*/, std::string_view /*method*/, orn::runtime::Object* /*payload*/) {}
