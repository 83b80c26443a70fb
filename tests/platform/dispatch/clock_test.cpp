#include "platform/dispatch/clock.h"

#include "fresh_device.h"

#include <time.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using namespace orn::dispatch;

using DeviceClock = FreshDevice;

std::int64_t linuxNanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

TEST_F(DeviceClock, FreshVirtualDeviceStartsAtItsOrigins) {
  EXPECT_TRUE(isVirtualClock());
  EXPECT_EQ(uptimeNanoseconds(), 1'000'000'000'000);
  EXPECT_EQ(uptimeSeconds(), 1000.0);
  EXPECT_EQ(mediaSeconds(), 1000.0);
  EXPECT_EQ(continuousTicks(), 1'500'000'000'000u);
  EXPECT_EQ(wallSeconds(), 1'700'000'000.0);
}

TEST_F(DeviceClock, SleepMovesContinuousAndWallTimeOnlyWhileAwakeTimeMovesAll) {
  sleepDevice(600.0);
  EXPECT_EQ(continuousTicks(), 2'100'000'000'000u);
  EXPECT_EQ(wallSeconds(), 1'700'000'600.0);
  EXPECT_EQ(uptimeSeconds(), 1000.0);
  EXPECT_EQ(mediaSeconds(), 1000.0);

  advanceVirtualTime(2.5);
  EXPECT_EQ(continuousTicks(), 2'102'500'000'000u);
  EXPECT_EQ(wallSeconds(), 1'700'000'602.5);
  EXPECT_EQ(uptimeSeconds(), 1002.5);
  EXPECT_EQ(mediaSeconds(), 1002.5);
}

TEST_F(DeviceClock, ContinuousTicksFollowTheTimebase) {
  const std::uint64_t nanoseconds = 1'500'000'000'000;
  struct Case {
    Timebase base;
    std::uint64_t ticks;
  };
  const Case cases[] = {
      {{1, 1}, nanoseconds},
      {{125, 3}, nanoseconds * 3 / 125},  // the phone's 24 MHz counter
      {{3, 125}, nanoseconds / 3 * 125},
      {{7, 0}, nanoseconds},  // unusable: plain nanoseconds, callers detect the 0
  };
  for (const Case& c : cases) {
    setTimebase(c.base);
    EXPECT_EQ(timebase().numerator, c.base.numerator);
    EXPECT_EQ(timebase().denominator, c.base.denominator);
    EXPECT_EQ(continuousTicks(), c.ticks) << c.base.numerator << "/" << c.base.denominator;
    if (c.base.denominator == 0) {
      EXPECT_FALSE(continuousSeconds().has_value());
    } else {
      EXPECT_NEAR(*continuousSeconds(), 1500.0, 1e-6) << "seconds through the timebase are the same seconds";
    }
  }
}

TEST_F(DeviceClock, TimebaseIsSettableOnTheRealClockToo) {
  useRealClock();
  setTimebase({125, 3});
  const std::int64_t before = linuxNanoseconds(CLOCK_BOOTTIME);
  const std::uint64_t ticks = continuousTicks();
  const std::int64_t after = linuxNanoseconds(CLOCK_BOOTTIME);
  EXPECT_GE(ticks, static_cast<std::uint64_t>(before) * 3 / 125);
  EXPECT_LE(ticks, static_cast<std::uint64_t>(after) * 3 / 125);

  setTimebase({1, 0});
  EXPECT_EQ(timebase().denominator, 0u);
}

TEST_F(DeviceClock, RealFacesComeFromTheLinuxClocks) {
  useRealClock();
  EXPECT_FALSE(isVirtualClock());

  const std::int64_t monotonicBefore = linuxNanoseconds(CLOCK_MONOTONIC);
  const std::int64_t uptime = uptimeNanoseconds();
  const std::int64_t monotonicAfter = linuxNanoseconds(CLOCK_MONOTONIC);
  EXPECT_GE(uptime, monotonicBefore);
  EXPECT_LE(uptime, monotonicAfter);

  const std::int64_t bootBefore = linuxNanoseconds(CLOCK_BOOTTIME);
  const std::uint64_t continuous = continuousTicks();
  const std::int64_t bootAfter = linuxNanoseconds(CLOCK_BOOTTIME);
  EXPECT_GE(continuous, static_cast<std::uint64_t>(bootBefore));
  EXPECT_LE(continuous, static_cast<std::uint64_t>(bootAfter));

  EXPECT_NEAR(wallSeconds(), static_cast<double>(linuxNanoseconds(CLOCK_REALTIME)) / 1e9, 1.0);
  EXPECT_GE(mediaSeconds(), static_cast<double>(monotonicBefore) / 1e9);
}

TEST_F(DeviceClock, SwitchingBackToVirtualStartsAFreshDevice) {
  advanceVirtualTime(50.0);
  useVirtualClock();  // already virtual: nothing changes
  EXPECT_EQ(uptimeSeconds(), 1050.0);

  useRealClock();
  useVirtualClock();
  EXPECT_EQ(uptimeSeconds(), 1000.0);
  EXPECT_EQ(continuousTicks(), 1'500'000'000'000u);
}

TEST_F(DeviceClock, VirtualStepsNeedAVirtualDeviceAndAFiniteDuration) {
  for (const double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(sleepDevice(bad), std::invalid_argument) << bad;
    EXPECT_THROW(advanceVirtualTime(bad), std::invalid_argument) << bad;
  }
  EXPECT_EQ(uptimeSeconds(), 1000.0);

  useRealClock();
  EXPECT_THROW(sleepDevice(1.0), std::logic_error);
  EXPECT_THROW(advanceVirtualTime(1.0), std::logic_error);
}

}  // namespace
