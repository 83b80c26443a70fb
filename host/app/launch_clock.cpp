/*
 * Keeps one clock reading from construction and subtracts it from later ones.
 */
#include "app/launch_clock.h"

#include "platform/dispatch/clock.h"

namespace orn::host {
namespace {

double continuousSeconds() {
  const dispatch::Timebase base = dispatch::timebase();
  const auto ticks = static_cast<long double>(dispatch::continuousTicks());
  // Ticks times numerator over denominator give nanoseconds: at 125/3, 24,000,000 ticks are 1
  // second.
  return static_cast<double>(ticks * base.numerator / base.denominator / 1e9L);
}

}  // namespace

LaunchClock::LaunchClock() : launch_(continuousSeconds()) {}

double LaunchClock::secondsSinceLaunch() const { return continuousSeconds() - launch_; }

}  // namespace orn::host
