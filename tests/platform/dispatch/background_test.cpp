#include "platform/dispatch/background_queue.h"
#include "platform/dispatch/background_task.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"

#include "fresh_device.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orn::dispatch;

using UtilityQueue = FreshDevice;
using BackgroundTaskTime = FreshDevice;

TEST_F(UtilityQueue, RunsInOrderOffTheMainThreadAndResultsComeBackOnIt) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<int> results;
  bool resultsOnMain = true;
  for (int i = 0; i < 5; ++i) {
    utilityAsync([i, mainThread, &results, &resultsOnMain] {
      const bool offMain = !isMainThread() && std::this_thread::get_id() != mainThread;
      mainAsync([i, offMain, &results, &resultsOnMain] {
        resultsOnMain = resultsOnMain && isMainThread();
        results.push_back(offMain ? i : -1);
      });
    });
  }
  EXPECT_TRUE(runUntil([&] { return results.size() == 5; }, 10.0));
  EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(resultsOnMain);
}

TEST_F(UtilityQueue, VirtualClockDoesNotJumpPastItsWork) {
  bool deadlinePassed = false;
  double resultAt = 0;
  mainAfter(60.0, [&] { deadlinePassed = true; });
  std::promise<void> go;
  utilityAsync([started = go.get_future().share(), &resultAt] {
    started.wait();  // still in flight when the main loop runs out of due work
    mainAsync([&resultAt] { resultAt = uptimeSeconds(); });
  });
  mainAsync([&go] { go.set_value(); });

  EXPECT_TRUE(runUntil([&] { return resultAt != 0 || deadlinePassed; }, 10.0));
  EXPECT_EQ(resultAt, 1000.0);
  EXPECT_FALSE(deadlinePassed);
}

TEST_F(BackgroundTaskTime, ExpiryRunsEachLiveHandlerOnceOnTheMainThread) {
  std::vector<std::string> expired;
  bool handlersOnMain = true;
  BackgroundTaskId report = kInvalidBackgroundTask;
  report = beginBackgroundTask("Halvora test report", [&] {
    expired.emplace_back("report");
    handlersOnMain = handlersOnMain && isMainThread();
    endBackgroundTask(report);
  });
  const BackgroundTaskId other = beginBackgroundTask("other", [&] {
    expired.emplace_back("other");
    handlersOnMain = handlersOnMain && isMainThread();
  });
  const BackgroundTaskId endedEarly = beginBackgroundTask("ended early", [&] { expired.emplace_back("ended early"); });
  EXPECT_NE(report, kInvalidBackgroundTask);
  EXPECT_NE(other, report);
  EXPECT_EQ(liveBackgroundTaskNames(), (std::vector<std::string>{"Halvora test report", "other", "ended early"}));

  std::thread device([] { expireBackgroundTasks(); });
  device.join();
  expireBackgroundTasks();  // already expiring: nothing more is queued
  endBackgroundTask(endedEarly);
  EXPECT_TRUE(expired.empty());  // handlers wait for the main queue

  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(expired, (std::vector<std::string>{"report", "other"}));
  EXPECT_TRUE(handlersOnMain);
  EXPECT_EQ(liveBackgroundTaskNames(), (std::vector<std::string>{"other"}));

  expireBackgroundTasks();
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(expired.size(), 2u);
}

TEST_F(BackgroundTaskTime, EndingATaskThatIsNotLiveIsCounted) {
  const BackgroundTaskId id = beginBackgroundTask("upload", nullptr);
  endBackgroundTask(id);
  EXPECT_EQ(unmatchedBackgroundTaskEnds(), 0u);
  endBackgroundTask(id);
  endBackgroundTask(kInvalidBackgroundTask);
  EXPECT_EQ(unmatchedBackgroundTaskEnds(), 2u);
  EXPECT_TRUE(liveBackgroundTaskNames().empty());

  beginBackgroundTask("left over", nullptr);
  resetForTesting();
  EXPECT_TRUE(liveBackgroundTaskNames().empty());
  EXPECT_EQ(unmatchedBackgroundTaskEnds(), 0u);
  EXPECT_GT(beginBackgroundTask("after reset", nullptr), id);  // identifiers are never reused
}

}  // namespace
