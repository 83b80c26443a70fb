/*
 * Keeps the lock and screen flags and posts their changes, some at once and some after a moment.
 * The flags change with the press itself, so they can be ahead of the posted states. Each accepted
 * press raises a shared counter, a refused one leaves it alone, and a delayed post runs only if
 * the counter has not moved since.
 */
#include "app/lock_screen.h"

#include "platform/dispatch/main_queue.h"
#include "platform/notify/notify_service.h"

namespace orn::host {

LockScreen::LockScreen() {
  notify::postState(kLockState, kUnlocked);
  postScreen(false);
}

std::optional<std::string> LockScreen::lock() {
  if (locked_) return "the phone is already locked";
  ++*presses_;
  locked_ = true;
  notify::postState(kLockState, kLocked);
  if (!dark_) {
    dark_ = true;
    afterAMoment([] { postScreen(true); });
  }
  return std::nullopt;
}

std::optional<std::string> LockScreen::unlock() {
  if (!locked_) return "the phone is not locked";
  ++*presses_;
  locked_ = false;
  // Locked with the screen lit is the state after a lock followed by wakeScreen; there is no
  // lighting to wait for.
  if (!dark_) {
    notify::postState(kLockState, kUnlocked);
    return std::nullopt;
  }
  dark_ = false;
  postScreen(false);
  afterAMoment([] { notify::postState(kLockState, kUnlocked); });
  return std::nullopt;
}

std::optional<std::string> LockScreen::blankScreen() {
  if (dark_) return "the screen is already dark";
  ++*presses_;
  dark_ = true;
  postScreen(true);
  return std::nullopt;
}

std::optional<std::string> LockScreen::wakeScreen() {
  if (!dark_) return "the screen is already lit";
  ++*presses_;
  dark_ = false;
  postScreen(false);
  return std::nullopt;
}

void LockScreen::postScreen(bool dark) {
  notify::postState(kBlankedScreen, dark ? kScreenBlanked : kScreenLit);
  notify::postState(kDisplayStatus, dark ? kDisplayOff : kDisplayOn);
}

void LockScreen::afterAMoment(std::function<void()> post) {
  // The counter is held weakly, so a post still queued when the LockScreen goes does nothing. A
  // post captured at press 3 is dropped once the count reads 4.
  dispatch::mainAfter(kMomentSeconds, [presses = std::weak_ptr<std::uint64_t>(presses_), press = *presses_,
                                       post = std::move(post)] {
    const auto current = presses.lock();
    if (current && *current == press) post();
  });
}

}  // namespace orn::host
