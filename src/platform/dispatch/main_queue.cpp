#include "platform/dispatch/main_queue.h"

#include "common/never_destroyed.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_loop_state.h"

#include <unistd.h>

namespace orn::dispatch {
namespace {

void post(std::int64_t delay, std::function<void()> task) {
  if (!task) {
    return;
  }
  detail::MainLoop& loop = detail::mainLoop();
  std::lock_guard lock(loop.mutex);
  // The clock is read under the lock, so due times grow with sequence numbers: FIFO holds even
  // between threads.
  const detail::ScheduleKey key{uptimeNanoseconds() + delay, loop.nextSequence++};
  loop.schedule.emplace(key, std::move(task));
  loop.wake.notify_all();
}

}  // namespace

void mainAsync(std::function<void()> task) { post(0, std::move(task)); }

void mainAfter(double seconds, std::function<void()> task) {
  post(detail::toNanoseconds(seconds), std::move(task));
}

bool isMainThread() {
  thread_local const bool isInitialThread = gettid() == getpid();
  return isInitialThread;
}

void setVirtualTimerLateness(TimerLateness lateness) {
  detail::MainLoop& loop = detail::mainLoop();
  std::lock_guard lock(loop.mutex);
  loop.virtualLateness = lateness;
  detail::TimerScheduling::retimeAll(loop);
}

TimerLateness virtualTimerLateness() {
  detail::MainLoop& loop = detail::mainLoop();
  std::lock_guard lock(loop.mutex);
  return loop.virtualLateness;
}

WorkInFlight::WorkInFlight() {
  detail::MainLoop& loop = detail::mainLoop();
  std::lock_guard lock(loop.mutex);
  ++loop.workInFlight;
  epoch_ = loop.epoch;
}

WorkInFlight::~WorkInFlight() {
  detail::MainLoop& loop = detail::mainLoop();
  std::lock_guard lock(loop.mutex);
  if (epoch_ == loop.epoch) {
    --loop.workInFlight;
    loop.wake.notify_all();
  }
}

namespace detail {

MainLoop& mainLoop() {
  // Kept for the process: any thread may queue a task while it exits.
  static NeverDestroyed<MainLoop> loop;
  return *loop;
}

void wakeMainLoop() {
  MainLoop& loop = mainLoop();
  std::lock_guard lock(loop.mutex);
  loop.wake.notify_all();
}

void clearMainLoop() {
  MainLoop& loop = mainLoop();
  Schedule dropped;  // destroyed after unlocking: tasks may own objects that post on destruction
  std::lock_guard lock(loop.mutex);
  dropped.swap(loop.schedule);
  for (auto& [key, item] : dropped) {
    if (auto* timer = std::get_if<std::shared_ptr<Timer>>(&item)) {
      TimerScheduling::markInvalid(**timer);
    }
  }
  loop.workInFlight = 0;
  ++loop.epoch;
  loop.virtualLateness = TimerLateness::Nominal;
}

}  // namespace detail
}  // namespace orn::dispatch
