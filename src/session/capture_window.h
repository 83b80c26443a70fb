#pragma once
// The capture window of a measurement on the session clock, and the sampling cadence it implies.

namespace orn::session {

inline constexpr double kDetailCaptureSeconds = 120.0;
inline constexpr double kDetailSampleSeconds = 5.0;
inline constexpr double kSparseSampleSeconds = 30.0;
// A timer firing up to this much before the next sample is due still counts as due.
inline constexpr double kEarlyFiringSlack = 0.15;

struct Window {
  double start_ = 0;       // session-clock seconds at which the window opens
  double next_ = 0;        // no new sample is due before this
  double duration_ = 1800.0;
  bool active_ = false;

  // The window is active and holds `now` (a finite reading).
  bool holds(double now) const noexcept;
  // 5 s while the detail capture lasts, 30 s after it (or outside the window).
  double cadence(double now) const noexcept;
  // Whether a sample is due at `now`; advances `next_` when it is.
  bool due(double now) noexcept;
};

}  // namespace orn::session
