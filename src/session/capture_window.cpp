/*
 * Decides when a sample is due within a half-open time window, densely at first and sparsely
 * later.
 */
#include "session/capture_window.h"

#include <cmath>

namespace orn::session {

bool Window::holds(double now) const noexcept {
  return active_ && std::isfinite(now) && start_ <= now && now < start_ + duration_;
}

double Window::cadence(double now) const noexcept {
  return holds(now) && now < start_ + kDetailCaptureSeconds ? kDetailSampleSeconds : kSparseSampleSeconds;
}

bool Window::due(double now) noexcept {
  if (!holds(now)) return false;
  if (now + kEarlyFiringSlack < next_) return false;
  // Counted from `now`, so a late sample shifts the next one instead of causing a burst.
  next_ = now + cadence(now);
  return true;
}

}  // namespace orn::session
