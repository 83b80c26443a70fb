/*
 * Drives repeating timers and delayed tasks on a virtual clock, so hours pass in one call and
 * firing times can be compared exactly. Each test schedules its work, moves the clock with runFor,
 * and then compares what the callbacks recorded. Times are given relative to kStart, which holds
 * as long as the clock starts afresh before the first timer is scheduled. A timer's dates lie on a
 * grid counted from its scheduling, whatever the lateness of single firings.
 */
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"

#include "fresh_device.h"

#include <memory>
#include <vector>

namespace {

using namespace orn::dispatch;

using RepeatingTimer = FreshDevice;

constexpr double kStart = 1000.0;  // uptime of a fresh virtual device

// Firing times (uptime since the start) of a timer, and the nominal date each firing reported.
struct Firings {
  std::vector<double> at;
  std::vector<double> nominal;
  // Set after scheduling, because the recorder must be handed over before the timer exists; it has
  // to be set before the loop runs, as each firing locks it.
  std::weak_ptr<Timer> timer;

  std::function<void()> recorder() {
    return [this] {
      at.push_back(uptimeSeconds() - kStart);
      // Inside a firing, nextFireUptime still gives the date being served: the firing at 5 s reads
      // 5, and the date moves on to 10 afterwards.
      nominal.push_back(timer.lock()->nextFireUptime() - kStart);
    };
  }
};

TEST_F(RepeatingTimer, FiresOnTheNominalGridWithoutDrift) {
  Firings firings;
  auto timer = scheduleRepeatingTimer(5.0, 1.0, firings.recorder());
  firings.timer = timer;
  EXPECT_EQ(timer->interval(), 5.0);
  EXPECT_EQ(timer->tolerance(), 1.0);
  EXPECT_EQ(timer->nextFireUptime(), kStart + 5.0);

  ASSERT_TRUE(runFor(16.0));
  EXPECT_EQ(firings.at, (std::vector<double>{5.0, 10.0, 15.0}));
  EXPECT_EQ(firings.nominal, (std::vector<double>{5.0, 10.0, 15.0}));
  EXPECT_EQ(timer->nextFireUptime(), kStart + 20.0);
}

TEST_F(RepeatingTimer, LatenessByToleranceKeepsTheNominalGrid) {
  setVirtualTimerLateness(TimerLateness::UseTolerance);
  Firings firings;
  auto timer = scheduleRepeatingTimer(5.0, 1.0, firings.recorder());
  firings.timer = timer;

  ASSERT_TRUE(runFor(16.0));
  // Each firing comes at its nominal date plus the tolerance of 1 s. The next date is counted from
  // 5, not from 6, so the second firing is at 11 and not at 12.
  EXPECT_EQ(firings.at, (std::vector<double>{6.0, 11.0, 16.0}));
  EXPECT_EQ(firings.nominal, (std::vector<double>{5.0, 10.0, 15.0}));

  timer->setTolerance(2.0);  // the waiting firing moves with it
  // The run ends at 16 + 6 = 22 s, just far enough for the firing due at 20 with its new tolerance
  // of 2.
  ASSERT_TRUE(runFor(6.0));
  EXPECT_EQ(firings.at.back(), 22.0);
  EXPECT_EQ(firings.nominal.back(), 20.0);

  setVirtualTimerLateness(TimerLateness::Nominal);
  ASSERT_TRUE(runFor(3.0));
  EXPECT_EQ(firings.at.back(), 25.0);
  EXPECT_EQ(firings.at.size(), 5u);
}

TEST_F(RepeatingTimer, FiringsMissedWhileTheLoopWasBusyAreSkipped) {
  struct Case {
    const char* busy;
    bool inOwnFiring;
    std::vector<double> expected;
  };
  const Case cases[] = {
      // A task blocks the loop from 1 s to 13 s: one late firing covers 5 and 10.
      {"another task", false, {13.0, 15.0, 20.0}},
      // The first firing itself takes 7 s: the date at 10 s has passed when it ends.
      {"its own firing", true, {5.0, 15.0, 20.0}},
  };
  for (const Case& c : cases) {
    // Puts the clock back to kStart, so that both cases can state their dates from zero.
    resetForTesting();
    std::vector<double> at;
    auto timer = scheduleRepeatingTimer(5.0, 0.0, [&] {
      at.push_back(uptimeSeconds() - kStart);
      if (c.inOwnFiring && at.size() == 1) {
        // Time moves from 5 to 12 s while the callback is still running, so the date at 10 is
        // dropped and the next firing is at 15.
        advanceVirtualTime(7.0);
      }
    });
    if (!c.inOwnFiring) {
      mainAfter(1.0, [] { advanceVirtualTime(12.0); });
    }
    ASSERT_TRUE(runFor(20.0));
    EXPECT_EQ(at, c.expected) << c.busy;
    EXPECT_EQ(timer->nextFireUptime(), kStart + 25.0) << c.busy;
  }
}

TEST_F(RepeatingTimer, InvalidationFromItsOwnFiringStopsIt) {
  std::shared_ptr<Timer> timer;
  int firings = 0;
  timer = scheduleRepeatingTimer(1.0, 0.0, [&] {
    if (++firings == 3) {
      // The callback captures the variable by reference, since the timer is assigned to it only
      // after the callback has been passed in.
      timer->invalidate();
    }
  });
  ASSERT_TRUE(runFor(10.0));
  EXPECT_EQ(firings, 3);
  EXPECT_FALSE(timer->isValid());
  // Invalidating inside the third firing leaves the date at that firing, 3 s; it does not move on
  // to 4.
  EXPECT_EQ(timer->nextFireUptime(), kStart + 3.0);
}

TEST_F(RepeatingTimer, TheLoopKeepsATimerAliveUntilItIsInvalidated) {
  int firings = 0;
  std::weak_ptr<Timer> timer = scheduleRepeatingTimer(1.0, 0.0, [&] { ++firings; });
  ASSERT_TRUE(runFor(2.0));
  EXPECT_EQ(firings, 2);
  ASSERT_FALSE(timer.expired());

  // The temporary from lock() is gone at the end of this statement, so the check below shows that
  // the loop has let go of its reference too.
  timer.lock()->invalidate();
  EXPECT_TRUE(timer.expired());
  ASSERT_TRUE(runFor(2.0));
  EXPECT_EQ(firings, 2);
}

TEST_F(RepeatingTimer, AnIntervalThatIsNotPositiveFallsBackToATenthOfAMillisecond) {
  int firings = 0;
  auto timer = scheduleRepeatingTimer(0.0, -1.0, [&] { ++firings; });
  EXPECT_EQ(timer->interval(), 0.0001);
  EXPECT_EQ(timer->tolerance(), 0.0);
  // One millisecond holds ten intervals of 0.0001 s.
  ASSERT_TRUE(runFor(0.001));
  EXPECT_EQ(firings, 10);
  timer->invalidate();
}

TEST_F(RepeatingTimer, DeviceSleepHoldsBackTimersAndDelayedTasks) {
  std::vector<double> timerAt;
  double delayedAt = 0;
  auto timer = scheduleRepeatingTimer(5.0, 0.0, [&] { timerAt.push_back(uptimeSeconds() - kStart); });
  mainAfter(30.0, [&] { delayedAt = uptimeSeconds() - kStart; });
  ASSERT_TRUE(runFor(10.0));
  const std::uint64_t continuousBefore = continuousTicks();

  sleepDevice(600.0);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(timerAt, (std::vector<double>{5.0, 10.0}));
  EXPECT_EQ(uptimeSeconds(), kStart + 10.0);
  // Sleep advances the continuous clock but not the uptime: 600 s appear as 600e9 ticks, one per
  // nanosecond.
  EXPECT_EQ(continuousTicks() - continuousBefore, 600'000'000'000u);

  ASSERT_TRUE(runFor(20.0));
  EXPECT_EQ(timerAt, (std::vector<double>{5.0, 10.0, 15.0, 20.0, 25.0, 30.0}));
  EXPECT_EQ(delayedAt, 30.0);
  EXPECT_EQ(continuousTicks() - continuousBefore, 620'000'000'000u);
}

// The shape of an hour-long measurement: a 5 s timer, at 120 s a switch to a 30 s timer, and a
// deadline task at 3600 s that stops it. Ties at 120 s and 3600 s go to the earlier submission.
TEST_F(RepeatingTimer, AnHourOfVirtualTimeRunsThroughInOneCall) {
  int detailFirings = 0;
  int sparseFirings = 0;
  int deadlines = 0;
  std::shared_ptr<Timer> timer = scheduleRepeatingTimer(5.0, 1.0, [&] { ++detailFirings; });
  // Both tasks reach the timer through the shared variable, so the deadline stops the 30 s timer
  // that this task puts there.
  mainAfter(120.0, [&] {
    timer->invalidate();
    timer = scheduleRepeatingTimer(30.0, 5.0, [&] { ++sparseFirings; });
  });
  mainAfter(3600.0, [&] {
    ++deadlines;
    timer->invalidate();
  });

  ASSERT_TRUE(runFor(4000.0));
  EXPECT_EQ(detailFirings, 24);   // 5 s … 120 s
  // From 120 s to 3600 s there are 3480 / 30 = 116 dates, but the deadline task was submitted
  // first and wins the tie at 3600, which leaves 115.
  EXPECT_EQ(sparseFirings, 115);  // 150 s … 3570 s
  EXPECT_EQ(deadlines, 1);
  EXPECT_EQ(uptimeSeconds(), kStart + 4000.0);
}

}  // namespace
