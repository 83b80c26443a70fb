#pragma once

// The main loop's schedule, shared by the files that post to it, run it and keep its timers.

#include "platform/dispatch/main_queue.h"

#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

namespace orn::dispatch::detail {

struct ScheduleKey {
  std::int64_t due;  // uptime nanoseconds
  std::uint64_t sequence;
  auto operator<=>(const ScheduleKey&) const = default;
};

using ScheduledItem = std::variant<std::function<void()>, std::shared_ptr<Timer>>;
using Schedule = std::map<ScheduleKey, ScheduledItem>;
using ScheduleNode = Schedule::node_type;

struct MainLoop {
  std::mutex mutex;
  std::condition_variable wake;  // something was posted, released or the clock moved
  // Guarded by mutex:
  Schedule schedule;
  std::uint64_t nextSequence = 1;
  std::uint64_t workInFlight = 0;
  std::uint64_t epoch = 0;
  TimerLateness virtualLateness = TimerLateness::Nominal;
};

MainLoop& mainLoop();

// The loop's side of a timer; every function takes the loop's lock unless it says otherwise.
struct TimerScheduling {
  // Puts a new timer in the schedule, first due one interval from now.
  static void schedule(MainLoop& loop, const std::shared_ptr<Timer>& timer);
  // After a firing (the node was taken out of the schedule before it): back in at the next nominal
  // date still ahead of the clock, unless the timer was invalidated meanwhile.
  static void rearm(MainLoop& loop, ScheduleNode node);
  static void fire(const Timer& timer);
  // Lock held: the lateness rule changed, so every timer's due time is worked out again.
  static void retimeAll(MainLoop& loop);
  // Lock held: the timer was dropped from the schedule without being invalidated.
  static void markInvalid(Timer& timer);
};

}  // namespace orn::dispatch::detail
