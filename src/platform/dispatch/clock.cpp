#include "platform/dispatch/clock.h"

#include "platform/dispatch/internal.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace orn::dispatch {
namespace {

using detail::kNanosecondsPerSecond;

// A fresh virtual device has been up for a while, slept before, and lives on a fixed date.
constexpr std::int64_t kVirtualUptimeOrigin = 1'000 * kNanosecondsPerSecond;
constexpr std::int64_t kVirtualContinuousOrigin = 1'500 * kNanosecondsPerSecond;
constexpr std::int64_t kVirtualWallOrigin = 1'700'000'000 * kNanosecondsPerSecond;

// Each face is read on its own, without the lock, from any thread (the frame path reads the
// continuous face for every frame); the writers move them together under the clock mutex.
struct VirtualFaces {
  std::atomic<std::int64_t> uptime{kVirtualUptimeOrigin};
  std::atomic<std::int64_t> continuous{kVirtualContinuousOrigin};
  std::atomic<std::int64_t> wall{kVirtualWallOrigin};

  void restart() {
    uptime.store(kVirtualUptimeOrigin);
    continuous.store(kVirtualContinuousOrigin);
    wall.store(kVirtualWallOrigin);
  }
};

constexpr std::uint64_t pack(Timebase base) {
  return std::uint64_t{base.numerator} << 32 | base.denominator;
}

constexpr Timebase unpack(std::uint64_t packed) {
  return {static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
}

struct ClockState {
  std::atomic<bool> isVirtual{false};
  std::atomic<std::uint64_t> timebase{pack({1, 1})};
  std::mutex mutex;  // serialises the writers of virtualFaces
  VirtualFaces virtualFaces;
};

// Constant-initialised, so it is usable from any static initialiser or destructor.
constinit ClockState clockState;

// Out of line, so that a read of the virtual clock needs no stack frame.
[[gnu::noinline]] std::int64_t readLinuxClock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::int64_t{now.tv_sec} * kNanosecondsPerSecond + now.tv_nsec;
}

// ns * den / num, split so that realistic uptimes cannot overflow.
std::uint64_t ticksFromNanoseconds(std::uint64_t nanoseconds, Timebase base) {
  // An unusable timebase leaves plain nanoseconds; a 1:1 one (the usual case) needs no division.
  if (base.numerator == 0 || base.denominator == 0 || base.numerator == base.denominator) {
    return nanoseconds;
  }
  const std::uint64_t numerator = base.numerator;
  const std::uint64_t denominator = base.denominator;
  return nanoseconds / numerator * denominator + nanoseconds % numerator * denominator / numerator;
}

std::int64_t checkedVirtualStep(double seconds) {
  if (!clockState.isVirtual.load()) {
    throw std::logic_error("the device clock is real: only a virtual device can sleep or be advanced");
  }
  if (!std::isfinite(seconds) || seconds < 0) {
    throw std::invalid_argument("a virtual clock step must be a finite, non-negative duration");
  }
  return detail::toNanoseconds(seconds);
}

// Awake time passing: every face moves by the same step. Caller holds the clock mutex.
void advanceAwake(VirtualFaces& faces, std::int64_t step) {
  faces.uptime.fetch_add(step);
  faces.continuous.fetch_add(step);
  faces.wall.fetch_add(step);
}

// Inlined into the readers: the frame path reads the continuous face for every frame.
[[gnu::always_inline]] inline std::int64_t continuousNanoseconds() {
  return clockState.isVirtual.load(std::memory_order_relaxed) ? clockState.virtualFaces.continuous.load(std::memory_order_relaxed)
                                                              : readLinuxClock(CLOCK_BOOTTIME);
}

}  // namespace

std::uint64_t continuousTicks() {
  return ticksFromNanoseconds(static_cast<std::uint64_t>(continuousNanoseconds()), timebase());
}

Timebase timebase() { return unpack(clockState.timebase.load()); }

namespace {

// Continuous seconds through a usable timebase (its denominator is not 0).
[[gnu::always_inline]] inline double secondsThrough(Timebase base) noexcept {
  const auto nanoseconds = static_cast<std::uint64_t>(continuousNanoseconds());
  // A 1:1 timebase (the usual case): ticks are nanoseconds, and the frame path is spared the
  // tick conversion, a multiplication and a division.
  if (base.numerator == base.denominator) return static_cast<double>(nanoseconds) * 1e-9;
  return static_cast<double>(ticksFromNanoseconds(nanoseconds, base)) * base.numerator / base.denominator / 1e9;
}

}  // namespace

double continuousSecondsOr(double whenUnusable) noexcept {
  const Timebase base = timebase();
  return base.denominator == 0 ? whenUnusable : secondsThrough(base);
}

std::optional<double> continuousSeconds() {
  const Timebase base = timebase();
  if (base.denominator == 0) return std::nullopt;
  return secondsThrough(base);
}

void setTimebase(Timebase base) { clockState.timebase.store(pack(base)); }

std::int64_t uptimeNanoseconds() {
  return clockState.isVirtual.load() ? clockState.virtualFaces.uptime.load() : readLinuxClock(CLOCK_MONOTONIC);
}

double uptimeSeconds() { return detail::toSeconds(uptimeNanoseconds()); }

double mediaSeconds() { return uptimeSeconds(); }

double wallSeconds() {
  return detail::toSeconds(clockState.isVirtual.load() ? clockState.virtualFaces.wall.load() : readLinuxClock(CLOCK_REALTIME));
}

void useVirtualClock() {
  if (!clockState.isVirtual.load()) {
    detail::restartVirtualClock();
  }
}

void useRealClock() { clockState.isVirtual.store(false); }

bool isVirtualClock() { return clockState.isVirtual.load(); }

void sleepDevice(double seconds) {
  const std::int64_t step = checkedVirtualStep(seconds);
  std::lock_guard lock(clockState.mutex);
  clockState.virtualFaces.continuous.fetch_add(step);
  clockState.virtualFaces.wall.fetch_add(step);
}

void advanceVirtualTime(double seconds) {
  const std::int64_t step = checkedVirtualStep(seconds);
  {
    std::lock_guard lock(clockState.mutex);
    advanceAwake(clockState.virtualFaces, step);
  }
  // Work may have fallen due while the loop waits for another thread's result.
  detail::wakeMainLoop();
}

namespace detail {

std::int64_t toNanoseconds(double seconds) {
  constexpr double kLongest = 1e18;  // about 31 years
  if (!(seconds > 0)) {
    return 0;
  }
  const double nanoseconds = seconds * 1e9;
  return nanoseconds >= kLongest ? static_cast<std::int64_t>(kLongest) : std::llround(nanoseconds);
}

double toSeconds(std::int64_t nanoseconds) {
  return static_cast<double>(nanoseconds) / static_cast<double>(kNanosecondsPerSecond);
}

void advanceVirtualUptimeTo(std::int64_t uptime) {
  std::lock_guard lock(clockState.mutex);
  const std::int64_t now = clockState.virtualFaces.uptime.load();
  if (uptime > now) advanceAwake(clockState.virtualFaces, uptime - now);
}

void restartVirtualClock() {
  {
    std::lock_guard lock(clockState.mutex);
    clockState.virtualFaces.restart();
  }
  clockState.isVirtual.store(true);
}

}  // namespace detail
}  // namespace orn::dispatch
