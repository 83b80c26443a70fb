/*
 * Keeps repeating timers as entries in the main loop's ordered schedule, keyed by due time and
 * sequence number. Scheduling inserts an entry; the loop takes it out, runs the callback without
 * the lock and hands the same node to rearm, which files it under the next date. A timer therefore
 * has no entry while it fires, and the other operations allow for that. The nominal date moves by
 * whole intervals, while the scheduled one may add the tolerance. Both are guarded by the loop's
 * mutex.
 */
#include "platform/dispatch/timer.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_loop_state.h"

#include <algorithm>
#include <vector>

namespace orn::dispatch {
namespace {

// The phone's floor for a repeating timer's interval.
constexpr double kShortestInterval = 0.0001;

// The comparison is false for NaN too, so NaN also takes the fallback.
double usableInterval(double seconds) { return seconds > 0 ? seconds : kShortestInterval; }

double usableTolerance(double seconds) { return seconds > 0 ? seconds : 0.0; }

// Lock held. Where a firing due at `nominal` sits in the schedule under the current lateness rule.
std::int64_t dueTime(const detail::MainLoop& loop, std::int64_t nominal, double tolerance) {
  const bool late = isVirtualClock() && loop.virtualLateness == TimerLateness::UseTolerance;
  return late ? nominal + detail::toNanoseconds(tolerance) : nominal;
}

// Lock held. Moves a scheduled timer to its current due time; a timer that is firing (out of the
// schedule) gets its due time when it is rearmed.
void reposition(detail::MainLoop& loop, std::int64_t& scheduledDue, std::int64_t due, std::uint64_t sequence) {
  if (due == scheduledDue) {
    return;
  }
  // The entry is found by its old key, so this must come before scheduledDue is overwritten.
  detail::ScheduleNode node = loop.schedule.extract({scheduledDue, sequence});
  if (node.empty()) {
    return;
  }
  scheduledDue = due;
  node.key() = {due, sequence};
  loop.schedule.insert(std::move(node));
  // The new date may be earlier than the one the loop is sleeping towards.
  loop.wake.notify_all();
}

}  // namespace

std::shared_ptr<Timer> scheduleRepeatingTimer(double interval, double tolerance, std::function<void()> fire) {
  auto timer = std::make_shared<Timer>(Timer::Private{}, interval, tolerance, std::move(fire));
  detail::TimerScheduling::schedule(detail::mainLoop(), timer);
  return timer;
}

// The minimum of 1 ns matters to rearm, which divides by the interval: a tiny positive interval
// could otherwise convert to 0.
Timer::Timer(Private, double interval, double tolerance, std::function<void()> fire)
    : interval_(usableInterval(interval)),
      intervalNanoseconds_(std::max<std::int64_t>(1, detail::toNanoseconds(interval_))),
      fire_(std::move(fire)),
      tolerance_(usableTolerance(tolerance)) {}

void Timer::invalidate() {
  detail::MainLoop& loop = detail::mainLoop();
  detail::ScheduleNode released;  // let go of after unlocking: it may hold the last reference
  std::lock_guard lock(loop.mutex);
  if (!valid_) {
    return;
  }
  valid_ = false;
  // During a firing this finds nothing; rearm then sees valid_ false and lets the node go.
  released = loop.schedule.extract({scheduledDue_, sequence_});
}

bool Timer::isValid() const {
  std::lock_guard lock(detail::mainLoop().mutex);
  return valid_;
}

double Timer::interval() const { return interval_; }

double Timer::tolerance() const {
  std::lock_guard lock(detail::mainLoop().mutex);
  return tolerance_;
}

void Timer::setTolerance(double seconds) {
  detail::MainLoop& loop = detail::mainLoop();
  std::lock_guard lock(loop.mutex);
  tolerance_ = usableTolerance(seconds);
  if (valid_) {
    reposition(loop, scheduledDue_, dueTime(loop, nominalFire_, tolerance_), sequence_);
  }
}

double Timer::nextFireUptime() const {
  std::lock_guard lock(detail::mainLoop().mutex);
  return detail::toSeconds(nominalFire_);
}

namespace detail {

void TimerScheduling::schedule(MainLoop& loop, const std::shared_ptr<Timer>& timer) {
  std::lock_guard lock(loop.mutex);
  timer->sequence_ = loop.nextSequence++;
  timer->nominalFire_ = uptimeNanoseconds() + timer->intervalNanoseconds_;
  timer->scheduledDue_ = dueTime(loop, timer->nominalFire_, timer->tolerance_);
  loop.schedule.emplace(ScheduleKey{timer->scheduledDue_, timer->sequence_}, timer);
  loop.wake.notify_all();
}

void TimerScheduling::rearm(MainLoop& loop, ScheduleNode node) {
  std::lock_guard lock(loop.mutex);
  Timer& timer = *std::get<std::shared_ptr<Timer>>(node.mapped());
  // The node is a parameter, so it is destroyed after the lock guard, and a last reference to the
  // timer goes without the lock held.
  if (!timer.valid_) {
    return;
  }
  const std::int64_t now = uptimeNanoseconds();
  std::int64_t next = timer.nominalFire_ + timer.intervalNanoseconds_;
  if (next <= now) {
    // Skips to the first date strictly after now. With next 30, interval 20 and now 75, missed is
    // 45 / 20 + 1 = 3 and next becomes 90.
    const std::int64_t missed = (now - next) / timer.intervalNanoseconds_ + 1;
    next += missed * timer.intervalNanoseconds_;
  }
  timer.nominalFire_ = next;
  timer.scheduledDue_ = dueTime(loop, next, timer.tolerance_);
  node.key() = {timer.scheduledDue_, timer.sequence_};
  loop.schedule.insert(std::move(node));
}

// Runs without the loop's lock, so the callback may itself call invalidate or setTolerance, which
// take it.
void TimerScheduling::fire(const Timer& timer) {
  if (timer.fire_) {
    timer.fire_();
  }
}

void TimerScheduling::retimeAll(MainLoop& loop) {
  // Collected first because reposition removes and reinserts entries, which would upset a walk
  // over the schedule.
  std::vector<std::shared_ptr<Timer>> timers;
  for (const auto& [key, item] : loop.schedule) {
    if (const auto* timer = std::get_if<std::shared_ptr<Timer>>(&item)) {
      timers.push_back(*timer);
    }
  }
  for (const std::shared_ptr<Timer>& timer : timers) {
    reposition(loop, timer->scheduledDue_, dueTime(loop, timer->nominalFire_, timer->tolerance_), timer->sequence_);
  }
}

void TimerScheduling::markInvalid(Timer& timer) { timer.valid_ = false; }

}  // namespace detail
}  // namespace orn::dispatch
