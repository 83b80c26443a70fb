// What the Runner does for the drive steps of the phone's lock and screen.

#include "app/drive_runner.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"

namespace orn::host {

std::optional<std::string> DriveRunner::perform(const LockPhone& step) {
  if (auto refused = lockScreen_.lock()) return refused;
  return sleepOnceDark(step.sleepSeconds);
}

std::optional<std::string> DriveRunner::perform(const UnlockPhone&) { return lockScreen_.unlock(); }

std::optional<std::string> DriveRunner::perform(const BlankScreen& step) {
  if (auto refused = lockScreen_.blankScreen()) return refused;
  return sleepOnceDark(step.sleepSeconds);
}

std::optional<std::string> DriveRunner::perform(const WakeScreen&) { return lockScreen_.wakeScreen(); }

std::optional<std::string> DriveRunner::sleepOnceDark(const std::optional<double>& seconds) {
  if (!seconds) return std::nullopt;
  // The screen's changes are posted, and their deliveries run, before the device sleeps, as on
  // the phone.
  const bool settled = runLoop(clock_.secondsSinceLaunch() + LockScreen::kMomentSeconds, [] { return false; }) &&
                       dispatch::runUntilIdle();
  if (!settled) return "the main loop stalled before the device could sleep";
  dispatch::sleepDevice(*seconds);
  return std::nullopt;
}

}  // namespace orn::host
