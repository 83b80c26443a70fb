#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace orn::dispatch {

class Timer;
namespace detail {
struct TimerScheduling;
}

// A repeating timer on the main run loop, in the common modes (it fires whatever the loop is
// doing), first due `interval` seconds of uptime from now. An interval that is not positive
// becomes 0.1 ms; a tolerance that is negative or NaN becomes 0. The loop keeps the timer alive
// until it is invalidated.
std::shared_ptr<Timer> scheduleRepeatingTimer(double interval, double tolerance, std::function<void()> fire);

// Each firing comes at the nominal fire date or later: on the real clock when the loop gets to it,
// on the virtual clock exactly then or, with TimerLateness::UseTolerance, `tolerance` later.
// The next nominal date is always the previous one plus the interval (no drift); dates that have
// already passed when a firing ends are skipped, not made up in a burst.
// Every member is safe from any thread.
class Timer {
  struct Private {
    explicit Private() = default;
  };

 public:
  Timer(Private, double interval, double tolerance, std::function<void()> fire);

  // Stops the timer for good, also from inside its own firing; the loop lets go of it.
  void invalidate();
  bool isValid() const;

  double interval() const;
  double tolerance() const;
  void setTolerance(double seconds);

  // Uptime seconds of the next nominal fire date. During a firing it is still the date being
  // fired; after invalidation it stays at the last date.
  double nextFireUptime() const;

 private:
  friend std::shared_ptr<Timer> scheduleRepeatingTimer(double, double, std::function<void()>);
  friend struct detail::TimerScheduling;

  const double interval_;
  const std::int64_t intervalNanoseconds_;
  const std::function<void()> fire_;
  // Guarded by the main loop's lock.
  double tolerance_;
  std::int64_t nominalFire_ = 0;
  std::int64_t scheduledDue_ = 0;  // where it sits in the loop's schedule
  std::uint64_t sequence_ = 0;     // its place among items due at the same moment
  bool valid_ = true;
};

}  // namespace orn::dispatch
