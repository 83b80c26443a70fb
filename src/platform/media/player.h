#pragma once
// AVPlayer: plays one item; here only its playback state and its display-sleep setting matter.
//
// Runtime class AVPlayer (superclass NSObject), methods:
//   play, pause                                   "v16@0:8"
//   rate                                          "f16@0:8"   (1 while playing, 0 when paused)
//   setPreventsDisplaySleepDuringVideoPlayback:   "v20@0:8B16"
//   preventsDisplaySleepDuringVideoPlayback       "B16@0:8"   (true until set)
// Safe from any thread.

#include <atomic>
#include <memory>

#include "platform/runtime/object.h"

namespace orn::media {

runtime::Class* playerClass();

class Player : public runtime::Object {
 public:
  static std::shared_ptr<Player> create();

  explicit Player(runtime::Class* cls) noexcept : Object(cls) {}

  float rate() const noexcept { return rate_.load(std::memory_order_acquire); }
  void setRate(float rate) noexcept { rate_.store(rate, std::memory_order_release); }
  bool preventsDisplaySleep() const noexcept { return preventsDisplaySleep_.load(std::memory_order_acquire); }
  void setPreventsDisplaySleep(bool prevents) noexcept {
    preventsDisplaySleep_.store(prevents, std::memory_order_release);
  }

 private:
  std::atomic<float> rate_{0.0F};
  std::atomic<bool> preventsDisplaySleep_{true};
};

}  // namespace orn::media
