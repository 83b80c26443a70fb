#pragma once
// A render thread that produces frames at a steady pace, as the host's video code does.
//
// On the real clock the thread keeps its own pace. On the virtual clock a main-loop timer at the
// frame interval hands each frame to the thread and holds back the clock (dispatch::WorkInFlight)
// until the thread has rendered it, so every frame is rendered at its own device time and the
// clock never runs ahead of the thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/timer.h"

namespace orn::host {

class FramePump {
 public:
  // `render` runs on the pump's thread, once per frame, never twice at once. The thread is named
  // `threadName` (at most 15 characters reach the system).
  FramePump(std::string threadName, std::function<void()> render);
  // Stops and joins the thread.
  ~FramePump();
  FramePump(const FramePump&) = delete;
  FramePump& operator=(const FramePump&) = delete;

  // Starts rendering at `framesPerSecond` (positive), the first frame one interval from now;
  // while running, changes the pace from now on. Main thread.
  void start(double framesPerSecond);
  // Frames already handed in are rendered first; none is rendered once it returns. Main thread.
  void stop();

  bool isRunning() const;
  // The pace of the last start, 0 before any.
  double framesPerSecond() const;

 private:
  enum class Pace { Stopped, OwnPace, HandedIn };

  void work();
  // The virtual clock's timer: one frame for the thread, with the clock held until it is done.
  void handIn();
  // Renders outside the lock; the lock is held again on return.
  void renderOnce(std::unique_lock<std::mutex>& lock);

  const std::function<void()> render_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Pace pace_ = Pace::Stopped;
  double framesPerSecond_ = 0;
  std::uint64_t paceChanges_ = 0;  // tells the own-pace loop to start counting from now
  std::deque<std::unique_ptr<dispatch::WorkInFlight>> handedIn_;
  bool rendering_ = false;
  bool quitting_ = false;
  std::shared_ptr<dispatch::Timer> timer_;  // main thread only
  std::thread thread_;                      // last: starts once the state above exists
};

}  // namespace orn::host
