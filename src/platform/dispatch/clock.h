#pragma once

#include <cstdint>
#include <optional>

// The device clock, with the four faces the phone offers: continuous ticks (count through sleep),
// system uptime (stops during sleep), the media clock (follows uptime) and wall time.
// It is either real (Linux clocks) or virtual. The virtual clock moves only when the main run loop
// jumps to its next due item, when a test advances it, or when the device "sleeps"; so a test can
// run an hour of device time in milliseconds. Every read is safe from any thread.
namespace orn::dispatch {

// Conversion of continuous ticks: ticks * numerator / denominator = nanoseconds.
struct Timebase {
  std::uint32_t numerator;
  std::uint32_t denominator;
};

// Ticks of the clock that keeps counting while the device sleeps (real: CLOCK_BOOTTIME), in the
// current timebase. With a numerator or denominator of 0 the ticks are plain nanoseconds: callers
// detect the unusable timebase themselves.
std::uint64_t continuousTicks();
Timebase timebase();
// Continuous ticks in seconds through the timebase (ticks * numerator / denominator / 1e9), as
// every measurement clock reads them; nothing when the timebase's denominator is 0.
std::optional<double> continuousSeconds();
// The same reading, `whenUnusable` when the denominator is 0: for the hot paths, which want a
// number either way (an optional double is returned through memory, and read back at a cost).
double continuousSecondsOr(double whenUnusable) noexcept;

// System uptime, which stops while the device sleeps (real: CLOCK_MONOTONIC). Timers and delayed
// tasks are scheduled on it.
double uptimeSeconds();
std::int64_t uptimeNanoseconds();

// The media clock, seconds since boot; like the phone's it follows uptime.
double mediaSeconds();

// Seconds since 1970 (real: CLOCK_REALTIME).
double wallSeconds();

// Switches to the virtual device clock. From the real clock it starts fresh at fixed non-zero
// origins (uptime 1000 s, continuous 1500 s, wall 2023-11-14T22:13:20Z); already virtual, nothing
// changes. Switch only while nothing is scheduled on the main loop: due times belong to the clock
// they were scheduled on.
void useVirtualClock();
void useRealClock();
bool isVirtualClock();

// Replaces the timebase, on either clock; a denominator of 0 is accepted (an unusable timebase).
void setTimebase(Timebase base);

// Virtual clock only (std::logic_error otherwise; std::invalid_argument for a negative or
// non-finite duration).
// The device sleeps: continuous ticks and wall time advance, uptime and the media clock do not, so
// nothing scheduled falls due during the sleep.
void sleepDevice(double seconds);
// Time passes while the device is awake but the main thread is busy: every face advances and
// nothing runs until the loop gets control back (then overdue work runs, missed timer firings
// are skipped).
void advanceVirtualTime(double seconds);

}  // namespace orn::dispatch
