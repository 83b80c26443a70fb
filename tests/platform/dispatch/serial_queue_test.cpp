/*
 * Runs SerialQueue on real worker threads and checks task order, thread identity and destruction
 * of a queue from inside its own task. In the order test the workers pass their records to the
 * main loop with mainAsync, and the test pumps that loop until the expected number has arrived.
 * The release test instead uses promises to fix which thread drops the last reference.
 */
#include "platform/dispatch/serial_queue.h"

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "fresh_device.h"
#include "platform/dispatch/main_queue.h"

namespace {

using namespace orn::dispatch;

using SerialQueues = FreshDevice;

TEST_F(SerialQueues, EachRunsItsTasksInOrderOnItsOwnThread) {
  SerialQueue first("test.first");
  SerialQueue second("test.second");
  struct Run {
    int queue;
    int task;
    std::thread::id thread;
    bool onItsQueue;
  };
  std::vector<Run> runs;
  for (int task = 0; task < 4; ++task) {
    for (const auto& [queueIndex, queueOfIndex] : {std::pair{1, &first}, std::pair{2, &second}}) {
      // Copies, as a lambda may not capture structured bindings with every compiler in use.
      const int index = queueIndex;
      auto* const queue = queueOfIndex;
      queue->post([index, task, queue, &runs] {
        Run run{index, task, std::this_thread::get_id(), queue->isCurrent() && !isMainThread()};
        // The push runs on the main loop, so two workers can produce records without a lock on
        // runs.
        mainAsync([run, &runs] { runs.push_back(run); });
      });
    }
  }
  ASSERT_TRUE(runUntil([&] { return runs.size() == 8; }, 10.0));

  std::vector<int> order[3];
  std::thread::id threads[3];
  for (const Run& run : runs) {
    EXPECT_TRUE(run.onItsQueue);
    order[run.queue].push_back(run.task);
    // A default thread id means "no thread yet": the first run of a queue sets the id its later
    // runs must match.
    if (threads[run.queue] == std::thread::id{}) threads[run.queue] = run.thread;
    EXPECT_EQ(run.thread, threads[run.queue]);
  }
  EXPECT_EQ(order[1], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(order[2], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_NE(threads[1], threads[2]);
  EXPECT_FALSE(first.isCurrent());
}

TEST_F(SerialQueues, AQueueReleasedOnItsOwnThreadEndsItsWorkerThere) {
  auto queue = std::make_shared<SerialQueue>("test.self");
  const std::weak_ptr<SerialQueue> watched = queue;
  std::promise<void> ownerGone;
  // Holds the worker until the test has dropped its own reference, so that the next task's copy is
  // the last one.
  queue->post([owner = ownerGone.get_future().share()] { owner.wait(); });
  std::promise<bool> released;
  queue->post([kept = queue, &released]() mutable {
    kept.reset();  // the task holds the last reference: the queue goes on its own thread
    released.set_value(true);
  });
  queue.reset();
  ownerGone.set_value();
  EXPECT_TRUE(released.get_future().get());
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(runUntilIdle());
}

}  // namespace
