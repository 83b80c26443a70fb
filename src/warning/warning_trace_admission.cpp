// Admission of warning payloads: which payloads carry alerts, and the per-channel and global rates
// that thin the stream of channel traffic to what the trace keeps.

#include <cmath>
#include <mutex>

#include "model/model.h"
#include "platform/foundation/foundation.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_state.h"

using namespace orn::warning;
namespace foundation = orn::foundation;

namespace {

constexpr unsigned kDeepestPriorityLevel = 3;
constexpr std::size_t kPriorityArrayElements = 4;

// A text, number or other object under an alert key counts as empty, so the key's presence alone
// does not earn priority.
bool isNonEmptyContainer(const orn::runtime::Object* value) {
  if (const auto* array = foundation::valueAs<foundation::Array>(value)) return array->count() > 0;
  if (const auto* dictionary = foundation::valueAs<foundation::Dictionary>(value)) return dictionary->count() > 0;
  return false;
}

// The live test at the moment the lock was taken, with the clock reading it was made at.
std::optional<double> liveNowLocked(const WarningTraceState& state) {
  // Read under the lock, since waiting for it may have used up the scope's remaining time.
  const double now = ORNWarningTraceNow();
  return liveAt(state, now) ? std::optional(now) : std::nullopt;
}

}  // namespace

bool ORNWarningTracePriority(const orn::runtime::Object* payload, unsigned depth) {
  // Also ends the walk of a container that holds itself. With "alerts" inside "result" inside
  // "data", the dictionaries are at depths 0, 1 and 2, so it is found; four wrappers reach depth 4
  // and are not looked into.
  if (depth > kDeepestPriorityLevel) return false;
  if (ORNIsModel(payload)) return true;
  if (const auto* dictionary = foundation::valueAs<foundation::Dictionary>(payload)) {
    for (std::string_view key : {"upcomingAlerts", "stickyAlerts", "alerts", "warnings"}) {
      if (isNonEmptyContainer(dictionary->objectForKey(key))) return true;
    }
    for (std::string_view key : {"data", "commonData", "payload", "result"}) {
      if (ORNWarningTracePriority(dictionary->objectForKey(key), depth + 1)) return true;
    }
    return false;
  }
  if (const auto* array = foundation::valueAs<foundation::Array>(payload)) {
    const auto& elements = array->elements();
    // An array uses up a level too, and alerts that begin at the fifth element leave the payload
    // routine.
    for (std::size_t index = 0; index < elements.size() && index < kPriorityArrayElements; ++index) {
      if (ORNWarningTracePriority(elements[index].get(), depth + 1)) return true;
    }
  }
  return false;
}

bool ORNWarningTraceAdmit(std::string_view channel, bool priority, bool sparse, double now) {
  WarningTraceState& state = warningTraceState();
  // A not-a-number clock would pass the comparisons below and be stored as the window start and
  // next time.
  if (channel.empty() || !std::isfinite(now) || now < 0) return false;
  ChannelRate* rate = nullptr;
  if (const auto found = state.rates.find(channel); found != state.rates.end()) {
    rate = &found->second;
  } else {
    // A full table turns away new channels only; those already in it keep their rates.
    if (state.rates.size() >= kMaximumPayloadChannels) return false;
    rate = &state.rates.emplace(std::string(channel), ChannelRate{}).first->second;
  }
  // The window is fixed, not sliding: one opened at 10.0 still counts a payload at 10.9, and 11.0
  // opens the next. A clock behind the start also opens a new one.
  if (state.windowStart > now || !(state.windowStart + kWindowSeconds > now)) {
    state.windowStart = now;
    state.routineInWindow = 0;
    state.priorityInWindow = 0;
  }
  // Each class has its own time and count, so routine traffic cannot use up the room for alerts.
  double& nextAt = priority ? rate->nextPriorityAt : rate->nextRoutineAt;
  std::uint32_t& inWindow = priority ? state.priorityInWindow : state.routineInWindow;
  if (nextAt > now) return false;
  if (inWindow >= (priority ? kPriorityPerWindow : kRoutinePerWindow)) return false;
  const double interval = priority ? (sparse ? kSparsePrioritySeconds : kPriorityIntervalSeconds)
                                   : (sparse ? kSparseRoutineSeconds : kRoutineIntervalSeconds);
  // Counted from this admission, so a quiet channel saves up no burst.
  nextAt = now + interval;
  ++inWindow;
  return true;
}

namespace orn::warning {

std::optional<std::uint64_t> admitPayload(std::string_view channel, bool priority) {
  WarningTraceState& state = warningTraceState();
  std::lock_guard lock(warningTraceLock());
  const auto now = liveNowLocked(state);
  // The scope may have closed since the caller's lock-free test; such a payload is not counted at
  // all.
  if (!now) return std::nullopt;
  ChannelSampling* counters = state.perChannelSampling.find(channel);
  if (counters == nullptr && state.perChannelSampling.size() < kMaximumPayloadChannels) {
    counters = &state.perChannelSampling.insert(std::string(channel), ChannelSampling{});
  }
  // Counted before the rate check, so a channel's received equals its limited plus admitted.
  if (counters != nullptr) ++counters->received;
  const bool sparse = *now >= state.startedAt.load(std::memory_order_relaxed) + kSparseAfterSeconds;
  if (!ORNWarningTraceAdmit(channel, priority, sparse, *now)) {
    if (counters != nullptr) ++counters->limited;
    ++state.rateLimited;
    return std::nullopt;
  }
  if (counters != nullptr) {
    ++counters->admitted;
    if (priority) ++counters->priorityAdmitted;
  }
  // Read under the same lock as the admission, so the store can tell whether the scope has changed
  // since.
  return state.generation;
}

std::optional<std::uint64_t> admitReadError(std::string_view channel) {
  WarningTraceState& state = warningTraceState();
  std::lock_guard lock(warningTraceLock());
  if (const auto now = liveNowLocked(state)) {
    const bool sparse = *now >= state.startedAt.load(std::memory_order_relaxed) + kSparseAfterSeconds;
    if (ORNWarningTraceAdmit(channel, false, sparse, *now)) return state.generation;
  }
  // Reached when the rate check refuses and also when the scope is no longer live.
  ++state.rateLimited;
  return std::nullopt;
}

}  // namespace orn::warning
