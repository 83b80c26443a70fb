#include "session/session_clock.h"

#include <limits>

#include "platform/dispatch/clock.h"

namespace orn::session {

double sessionNow() noexcept {
  // The timebase is read with every reading: it is constant on a device, and tests change it.
  return dispatch::continuousSecondsOr(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace orn::session
