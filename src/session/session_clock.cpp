#include "session/session_clock.h"

#include <limits>

#include "platform/dispatch/clock.h"

namespace orn::session {

double sessionNow() noexcept {
  // The timebase is read with every reading: it is constant on a device, and tests change it.
  const dispatch::Timebase base = dispatch::timebase();
  if (base.denominator == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(dispatch::continuousTicks()) * base.numerator / base.denominator / 1e9;
}

}  // namespace orn::session
