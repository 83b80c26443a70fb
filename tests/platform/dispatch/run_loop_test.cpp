#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/runtime/runtime.h"

#include "fresh_device.h"

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace orn::dispatch;

using MainRunLoop = FreshDevice;

// What ran, and at which uptime relative to the start of the test.
class Trace {
 public:
  std::function<void()> entry(std::string label) {
    return [this, label = std::move(label)] { add(label); };
  }
  void add(const std::string& label) { entries_.emplace_back(label, uptimeSeconds() - origin_); }
  const std::vector<std::pair<std::string, double>>& entries() const { return entries_; }

 private:
  double origin_ = uptimeSeconds();
  std::vector<std::pair<std::string, double>> entries_;
};

using Entries = std::vector<std::pair<std::string, double>>;

TEST_F(MainRunLoop, RunsWorkInDueOrderWithTiesInSubmissionOrder) {
  Trace trace;
  mainAfter(2.0, [&] {
    trace.add("after 2 (first)");
    mainAsync(trace.entry("posted at 2"));
  });
  auto timer = scheduleRepeatingTimer(2.0, 0.0, trace.entry("timer"));
  mainAfter(2.0, trace.entry("after 2 (second)"));
  mainAfter(1.0, trace.entry("after 1"));
  mainAsync([&] {
    trace.add("async");
    mainAsync(trace.entry("async from async"));
    mainAfter(-5.0, trace.entry("negative delay"));
  });

  ASSERT_TRUE(runFor(2.0));
  timer->invalidate();

  EXPECT_EQ(trace.entries(), (Entries{{"async", 0.0},
                                      {"async from async", 0.0},
                                      {"negative delay", 0.0},
                                      {"after 1", 1.0},
                                      {"after 2 (first)", 2.0},
                                      {"timer", 2.0},
                                      {"after 2 (second)", 2.0},
                                      {"posted at 2", 2.0}}));
}

TEST_F(MainRunLoop, DeadlineRunsIncludeTheDeadlineAndIdleRunsKeepTheClock) {
  Trace trace;
  mainAfter(10.0, trace.entry("at 10"));
  mainAfter(10.5, trace.entry("at 10.5"));
  mainAsync(trace.entry("now"));

  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(trace.entries(), (Entries{{"now", 0.0}}));
  EXPECT_EQ(uptimeSeconds(), 1000.0);

  ASSERT_TRUE(runFor(10.0));
  EXPECT_EQ(trace.entries(), (Entries{{"now", 0.0}, {"at 10", 10.0}}));
  EXPECT_EQ(uptimeSeconds(), 1010.0);

  ASSERT_TRUE(runUntilUptime(1020.0));  // nothing due at the end: the clock still gets there
  EXPECT_EQ(trace.entries().size(), 3u);
  EXPECT_EQ(uptimeSeconds(), 1020.0);
}

TEST_F(MainRunLoop, PredicateRunStopsAsSoonAsItHolds) {
  int ran = 0;
  mainAsync([&] { ++ran; });
  EXPECT_TRUE(runUntil([] { return true; }));
  EXPECT_EQ(ran, 0);

  for (int i = 0; i < 3; ++i) {
    mainAfter(60.0 * (i + 1), [&] { ++ran; });
  }
  EXPECT_TRUE(runUntil([&] { return ran == 2; }));
  EXPECT_EQ(uptimeSeconds(), 1060.0);  // the waiting task, then a jump to the first delayed one only
}

TEST_F(MainRunLoop, PostFromAnotherThreadWakesAVirtualLoopWithNothingDue) {
  std::promise<void> go;
  bool delivered = false;
  std::thread worker([started = go.get_future(), &delivered]() mutable {
    started.wait();
    mainAsync([&delivered] {
      EXPECT_TRUE(isMainThread());
      delivered = true;
    });
  });
  mainAsync([&go] { go.set_value(); });

  EXPECT_TRUE(runUntil([&] { return delivered; }, 10.0));
  EXPECT_EQ(uptimeSeconds(), 1000.0);
  worker.join();
}

TEST_F(MainRunLoop, VirtualClockWaitsForWorkInFlightBeforeJumping) {
  bool late = false;
  double resultAt = 0;
  mainAfter(3600.0, [&] { late = true; });

  auto hold = std::make_unique<WorkInFlight>();
  std::promise<void> go;
  std::thread worker([started = go.get_future(), hold = std::move(hold), &resultAt]() mutable {
    started.wait();
    mainAsync([&resultAt] { resultAt = uptimeSeconds(); });
    hold.reset();
  });
  mainAsync([&go] { go.set_value(); });

  EXPECT_TRUE(runUntil([&] { return resultAt != 0 || late; }, 10.0));
  EXPECT_EQ(resultAt, 1000.0);
  EXPECT_FALSE(late);
  worker.join();

  EXPECT_TRUE(runFor(3600.0));  // with the hold gone the clock jumps again
  EXPECT_TRUE(late);
}

TEST_F(MainRunLoop, RealTimeoutEndsARunThatCannotFinish) {
  auto hold = std::make_unique<WorkInFlight>();  // never released during the run
  EXPECT_FALSE(runUntilIdle(0.02));
  EXPECT_FALSE(runFor(10.0, 0.02));
  EXPECT_FALSE(runUntil([] { return false; }, 0.02));
  EXPECT_EQ(uptimeSeconds(), 1000.0);
}

TEST_F(MainRunLoop, OnlyTheMainThreadRunsTheLoop) {
  EXPECT_TRUE(isMainThread());
  bool workerIsMain = true;
  bool refused = false;
  std::thread worker([&] {
    workerIsMain = isMainThread();
    try {
      runUntilIdle();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  worker.join();
  EXPECT_FALSE(workerIsMain);
  EXPECT_TRUE(refused);
}

TEST_F(MainRunLoop, ATaskThatThrowsLeavesTheLoopUsable) {
  Trace trace;
  mainAsync([] { throw std::runtime_error("task failed"); });
  mainAsync(trace.entry("next"));
  int firings = 0;
  auto timer = scheduleRepeatingTimer(1.0, 0.0, [&] {
    if (++firings == 1) {
      throw std::runtime_error("timer failed");
    }
  });

  EXPECT_THROW(runUntilIdle(), std::runtime_error);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(trace.entries(), (Entries{{"next", 0.0}}));

  EXPECT_THROW(runFor(1.0), std::runtime_error);
  ASSERT_TRUE(runFor(1.0));
  EXPECT_EQ(firings, 2);
  EXPECT_TRUE(timer->isValid());
}

TEST_F(MainRunLoop, WhatATaskAutoreleasesGoesWhenTheTaskEnds) {
  orn::runtime::WeakId fromTask;
  orn::runtime::WeakId fromTimer;
  mainAsync([&] {
    auto object = orn::runtime::make<orn::runtime::Object>(orn::runtime::rootClass());
    fromTask = object->weak();
    orn::runtime::autorelease(std::move(object));
    EXPECT_FALSE(fromTask.expired()) << "alive until the task ends";
  });
  auto timer = scheduleRepeatingTimer(1.0, 0.0, [&] {
    auto object = orn::runtime::make<orn::runtime::Object>(orn::runtime::rootClass());
    fromTimer = object->weak();
    orn::runtime::autorelease(std::move(object));
  });
  ASSERT_TRUE(runFor(1.0));
  timer->invalidate();
  EXPECT_TRUE(fromTask.expired());
  EXPECT_TRUE(fromTimer.expired());
}

TEST_F(MainRunLoop, ResetDropsTasksTimersAndHolds) {
  int ran = 0;
  mainAsync([&] { ++ran; });
  mainAfter(5.0, [&] { ++ran; });
  auto timer = scheduleRepeatingTimer(1.0, 0.0, [&] { ++ran; });
  setVirtualTimerLateness(TimerLateness::UseTolerance);
  auto staleHold = std::make_unique<WorkInFlight>();
  advanceVirtualTime(30.0);

  resetForTesting();
  staleHold.reset();  // a hold from before the reset must not unbalance the new count

  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(virtualTimerLateness(), TimerLateness::Nominal);
  EXPECT_EQ(uptimeSeconds(), 1000.0);
  EXPECT_TRUE(runFor(60.0, 10.0));
  EXPECT_EQ(ran, 0);

  WorkInFlight hold;  // counted again after the reset
  EXPECT_FALSE(runUntilIdle(0.02));
}

TEST_F(MainRunLoop, RealClockRunsDelayedWorkAndPostsFromOtherThreads) {
  useRealClock();
  const double start = uptimeSeconds();
  std::vector<std::string> order;
  std::thread early([&order] { mainAsync([&order] { order.emplace_back("posted early"); }); });
  early.join();
  double delayedAt = 0;
  mainAfter(0.002, [&] {
    delayedAt = uptimeSeconds();
    order.emplace_back("delayed");
  });
  std::promise<void> go;
  std::thread late([started = go.get_future(), &order] {
    started.wait();
    mainAsync([&order] { order.emplace_back("posted while waiting"); });
  });
  mainAsync([&go] { go.set_value(); });

  EXPECT_TRUE(runUntil([&] { return order.size() == 3; }, 10.0));
  late.join();
  EXPECT_EQ(order.front(), "posted early");
  EXPECT_GE(delayedAt, start + 0.002);
}

}  // namespace
