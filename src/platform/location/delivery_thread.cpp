/*
 * Runs posted callbacks one at a time on a single worker thread, which starts at the first use of
 * any function here. Posting queues a job under the mutex; the worker takes it from the front,
 * runs it unlocked and then raises the finished count. Waiters compare that count with the number
 * posted.
 */
#include "platform/location/delivery_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/dispatch/main_queue.h"
#include "platform/runtime/autorelease.h"

namespace orn::location::detail {

namespace {

// Jobs hold work-in-flight marks on the main loop until they are destroyed, possibly at exit: the
// loop's state must be made first so that it is destroyed after this thread.
void orderAfterMainLoop() { dispatch::virtualTimerLateness(); }

class DeliveryThread {
 public:
  DeliveryThread() : worker_((orderAfterMainLoop(), [this] { work(); })) {}

  // Jobs still queued at this point are discarded without running; a delivery already under way is
  // finished first, since join waits for it.
  ~DeliveryThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  DeliveryThread(const DeliveryThread&) = delete;
  DeliveryThread& operator=(const DeliveryThread&) = delete;

  void post(std::function<void()> delivery) {
    // The mark is made on the posting thread before the job is queued, leaving no gap in which the
    // work is uncounted.
    Job job{std::move(delivery), std::make_unique<dispatch::WorkInFlight>()};
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(job));
    ++posted_;
    changed_.notify_all();
  }

  void waitUntilDone() {
    std::unique_lock lock(mutex_);
    // Fixed on entry, so later posts don't prolong the wait: with 5 posted and 3 finished it
    // returns after two more, even if a sixth arrives.
    const std::uint64_t target = posted_;
    changed_.wait(lock, [&] { return finished_ >= target; });
  }

  std::thread::id id() const noexcept { return worker_.get_id(); }

 private:
  struct Job {
    std::function<void()> delivery;
    std::unique_ptr<dispatch::WorkInFlight> hold;
  };

  void work() {
    pthread_setname_np(pthread_self(), "orn.location");
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        job = std::move(pending_.front());
        pending_.pop_front();
      }
      {
        runtime::AutoreleaseScope scope;
        // Runs without the mutex, so a delivery can itself post another.
        job.delivery();
      }
      // Frees the callback's captures and its mark before the job counts as finished, so a waiter
      // that wakes up finds both released.
      job = Job{};
      {
        std::lock_guard lock(mutex_);
        ++finished_;
      }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> pending_;
  std::uint64_t posted_ = 0;
  std::uint64_t finished_ = 0;
  bool stopping_ = false;
  std::thread worker_;  // last: starts once the state above exists
};

DeliveryThread& deliveryThread() {
  static DeliveryThread thread;
  return thread;
}

}  // namespace

void postDelivery(std::function<void()> delivery) { deliveryThread().post(std::move(delivery)); }

void waitForDeliveries() { deliveryThread().waitUntilDone(); }

std::thread::id deliveryThreadId() { return deliveryThread().id(); }

}  // namespace orn::location::detail
