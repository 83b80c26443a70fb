#include "platform/dispatch/clock.h"
#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_loop_state.h"
#include "platform/dispatch/main_queue.h"
#include "platform/runtime/autorelease.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace orn::dispatch {
namespace {

using RealClock = std::chrono::steady_clock;

// A predicate may turn true without anything being posted (a flag set by another thread).
constexpr auto kPredicatePoll = std::chrono::milliseconds(10);

enum class Goal { Predicate, Deadline, Idle };

struct RunRequest {
  Goal goal;
  const std::function<bool()>* done;  // Goal::Predicate
  std::int64_t deadline;               // uptime nanoseconds, Goal::Deadline
  RealClock::time_point realDeadline;
};

RealClock::time_point realDeadlineAfter(double seconds) {
  constexpr double kLongest = 1e9;  // about 31 years
  const double bounded = seconds > 0 ? std::min(seconds, kLongest) : 0.0;
  return RealClock::now() + std::chrono::duration_cast<RealClock::duration>(std::chrono::duration<double>(bounded));
}

// Runs one item taken out of the schedule, without the lock, inside its own autorelease scope:
// what the item autoreleases goes when it ends, as at the end of a turn of the phone's run loop.
void runItem(detail::MainLoop& loop, detail::ScheduleNode node) {
  const runtime::AutoreleaseScope scope;
  if (auto* task = std::get_if<std::function<void()>>(&node.mapped())) {
    (*task)();
    return;
  }
  const std::shared_ptr<Timer> timer = std::get<std::shared_ptr<Timer>>(node.mapped());
  try {
    detail::TimerScheduling::fire(*timer);
  } catch (...) {
    detail::TimerScheduling::rearm(loop, std::move(node));
    throw;
  }
  detail::TimerScheduling::rearm(loop, std::move(node));
}

// Waits for a post, a released hold or a clock step, at most until `uptimeDelay` has passed (real
// clock: the next item falls due), the real deadline, or the next predicate poll.
void waitForWork(detail::MainLoop& loop, std::unique_lock<std::mutex>& lock, const RunRequest& request,
                 std::optional<std::int64_t> uptimeDelay) {
  const RealClock::time_point now = RealClock::now();
  RealClock::time_point until = request.realDeadline;
  if (uptimeDelay) {
    until = std::min(until, now + std::chrono::nanoseconds(*uptimeDelay));
  }
  if (request.goal == Goal::Predicate) {
    until = std::min(until, now + std::chrono::duration_cast<RealClock::duration>(kPredicatePoll));
  }
  loop.wake.wait_until(lock, until);
}

bool run(const RunRequest& request) {
  if (!isMainThread()) {
    throw std::logic_error("the main run loop runs only on the main thread");
  }
  detail::MainLoop& loop = detail::mainLoop();
  for (;;) {
    if (request.goal == Goal::Predicate && (*request.done)()) {
      return true;
    }
    if (RealClock::now() >= request.realDeadline) {
      return false;
    }
    std::unique_lock lock(loop.mutex);
    const std::int64_t now = uptimeNanoseconds();
    const std::int64_t runnableBy = request.goal == Goal::Deadline ? std::min(now, request.deadline) : now;
    const auto next = loop.schedule.begin();
    const bool scheduled = next != loop.schedule.end();
    if (scheduled && next->first.due <= runnableBy) {
      detail::ScheduleNode node = loop.schedule.extract(next);
      lock.unlock();
      runItem(loop, std::move(node));
      continue;
    }
    if (request.goal == Goal::Deadline && now >= request.deadline) {
      return true;
    }
    const bool workInFlight = loop.workInFlight > 0;
    if (request.goal == Goal::Idle && !workInFlight) {
      return true;
    }
    // When something falls due (or the run ends) by the clock; an idle run only waits for posts.
    std::optional<std::int64_t> wakeAt;
    if (request.goal != Goal::Idle) {
      if (scheduled) {
        wakeAt = next->first.due;
      }
      if (request.goal == Goal::Deadline) {
        wakeAt = std::min(wakeAt.value_or(request.deadline), request.deadline);
      }
    }
    if (!isVirtualClock()) {
      waitForWork(loop, lock, request, wakeAt ? std::optional(*wakeAt - now) : std::nullopt);
    } else if (wakeAt && !workInFlight) {
      detail::advanceVirtualUptimeTo(*wakeAt);
    } else {
      waitForWork(loop, lock, request, std::nullopt);
    }
  }
}

}  // namespace

bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
  if (!done) {
    throw std::invalid_argument("runUntil needs a predicate");
  }
  return run({Goal::Predicate, &done, 0, realDeadlineAfter(realTimeoutSeconds)});
}

bool runFor(double seconds, double realTimeoutSeconds) {
  const std::int64_t deadline = uptimeNanoseconds() + detail::toNanoseconds(seconds);
  return run({Goal::Deadline, nullptr, deadline, realDeadlineAfter(realTimeoutSeconds)});
}

bool runUntilUptime(double uptime, double realTimeoutSeconds) {
  return run({Goal::Deadline, nullptr, detail::toNanoseconds(uptime), realDeadlineAfter(realTimeoutSeconds)});
}

bool runUntilIdle(double realTimeoutSeconds) {
  return run({Goal::Idle, nullptr, 0, realDeadlineAfter(realTimeoutSeconds)});
}

}  // namespace orn::dispatch
