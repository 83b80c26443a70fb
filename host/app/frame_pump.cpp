/*
 * Runs a render callback on a dedicated thread, paced in one of two ways. On the real clock,
 * work() sleeps until the next due time and then renders. On the virtual one, a timer calls
 * handIn(), which queues a hold on the clock that work() lets go after rendering that frame. Both
 * sides share their state under mutex_ and signal changes through changed_, while timer_ is used
 * outside the lock and so belongs to the thread that calls start() and stop().
 */
#include "app/frame_pump.h"

#include <pthread.h>

#include <chrono>
#include <utility>

#include "platform/dispatch/clock.h"
#include "platform/runtime/autorelease.h"

namespace orn::host {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The system keeps 15 characters of a thread's name.
constexpr std::size_t kLongestThreadName = 15;

SteadyClock::duration intervalOf(double framesPerSecond) {
  return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
}

}  // namespace

FramePump::FramePump(std::string threadName, std::function<void()> render)
    : render_(std::move(render)), thread_([this, name = std::move(threadName)] {
        pthread_setname_np(pthread_self(), name.substr(0, kLongestThreadName).c_str());
        work();
      }) {}

FramePump::~FramePump() {
  // Comes before quitting_ is set because work() leaves its loop on that flag without draining
  // handedIn_.
  stop();
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FramePump::start(double framesPerSecond) {
  if (timer_) timer_->invalidate();
  timer_.reset();
  const bool handedIn = dispatch::isVirtualClock();
  {
    std::lock_guard lock(mutex_);
    pace_ = handedIn ? Pace::HandedIn : Pace::OwnPace;
    framesPerSecond_ = framesPerSecond;
    ++paceChanges_;
  }
  changed_.notify_all();
  if (handedIn) timer_ = dispatch::scheduleRepeatingTimer(1.0 / framesPerSecond, 0, [this] { handIn(); });
}

// Blocks until the pump's thread is idle, so a call from inside render_ would never return:
// rendering_ stays true until the callback ends.
void FramePump::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  std::unique_lock lock(mutex_);
  pace_ = Pace::Stopped;
  // Frames handed in were due before the stop: they are rendered.
  changed_.wait(lock, [this] { return handedIn_.empty() && !rendering_; });
}

bool FramePump::isRunning() const {
  std::lock_guard lock(mutex_);
  return pace_ != Pace::Stopped;
}

double FramePump::framesPerSecond() const {
  std::lock_guard lock(mutex_);
  return framesPerSecond_;
}

void FramePump::handIn() {
  // Declared outside the locked block, so on the early return below the hold is let go after the
  // mutex.
  auto hold = std::make_unique<dispatch::WorkInFlight>();
  {
    std::lock_guard lock(mutex_);
    if (pace_ != Pace::HandedIn) return;
    handedIn_.push_back(std::move(hold));
  }
  changed_.notify_all();
}

void FramePump::renderOnce(std::unique_lock<std::mutex>& lock) {
  // Tells stop() that a frame is in progress while the mutex is free.
  rendering_ = true;
  lock.unlock();
  {
    runtime::AutoreleaseScope scope;
    render_();
  }
  lock.lock();
  rendering_ = false;
  changed_.notify_all();
}

void FramePump::work() {
  std::unique_lock lock(mutex_);
  std::uint64_t paceSeen = paceChanges_;
  SteadyClock::time_point next;
  while (!quitting_) {
    if (!handedIn_.empty()) {
      std::unique_ptr<dispatch::WorkInFlight> hold = std::move(handedIn_.front());
      handedIn_.pop_front();
      renderOnce(lock);
      lock.unlock();
      hold.reset();  // the clock may move on now
      lock.lock();
      continue;
    }
    if (pace_ != Pace::OwnPace) {
      changed_.wait(lock);
      continue;
    }
    const SteadyClock::duration interval = intervalOf(framesPerSecond_);
    if (paceSeen != paceChanges_) {
      paceSeen = paceChanges_;
      next = SteadyClock::now() + interval;
    }
    if (SteadyClock::now() < next) {
      changed_.wait_until(lock, next);
      continue;
    }
    renderOnce(lock);
    // Frames that could not be rendered in time are skipped, not made up in a burst.
    next += interval;
    // At 50 frames per second, a frame due at 100 ms that ends at 150 ms would put the next at 120
    // ms, already past, so it moves to 170 ms.
    if (const auto now = SteadyClock::now(); next <= now) next = now + interval;
  }
}

}  // namespace orn::host
