#pragma once
// The phone's lock and screen, as the system announces them through its notification service:
// the lock state, and the blanked-screen and display-status states when the screen goes dark or
// lights up. Locking makes the screen go dark a moment later; unlocking lights the screen first
// and unlocks a moment later. The screen can also go dark, and light up again, without a lock.
// A press cancels what an earlier press had yet to post. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orn::host {

class LockScreen {
 public:
  static constexpr std::string_view kLockState = "com.apple.springboard.lockstate";
  static constexpr std::string_view kBlankedScreen = "com.apple.springboard.hasBlankedScreen";
  static constexpr std::string_view kDisplayStatus = "com.apple.iokit.hid.displayStatus";
  // The states posted with them.
  static constexpr std::uint64_t kUnlocked = 0, kLocked = 1;
  static constexpr std::uint64_t kScreenLit = 0, kScreenBlanked = 1;
  static constexpr std::uint64_t kDisplayOff = 0, kDisplayOn = 1;
  // Between the lock and the screen going dark, and between the screen lighting up and the unlock.
  static constexpr double kMomentSeconds = 0.5;

  // The phone starts unlocked with its screen lit, and the system posts those states.
  LockScreen();

  // Each returns why it cannot be done now, or nothing.
  std::optional<std::string> lock();
  std::optional<std::string> unlock();
  std::optional<std::string> blankScreen();
  std::optional<std::string> wakeScreen();

  bool locked() const { return locked_; }
  bool screenDark() const { return dark_; }

 private:
  static void postScreen(bool dark);
  // Runs `post` a moment from now, unless another press comes first.
  void afterAMoment(std::function<void()> post);

  bool locked_ = false;
  bool dark_ = false;
  std::shared_ptr<std::uint64_t> presses_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace orn::host
