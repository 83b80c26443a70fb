#pragma once
// The session clock: seconds from the device's continuous tick counter, which keeps counting while
// the device sleeps, so that a suspension shows up as a gap rather than as lost time.

namespace orn::session {

// Seconds, or not-a-number when the timebase is unusable (denominator 0).
double sessionNow() noexcept;

}  // namespace orn::session
