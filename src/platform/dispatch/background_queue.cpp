#include "platform/dispatch/background_queue.h"

#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_loop_state.h"
#include "platform/dispatch/main_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace orn::dispatch {
namespace {

// Utility work yields to the main thread and to interactive work, as the phone's utility QoS does.
constexpr int kUtilityNiceness = 5;

class UtilityQueue {
 public:
  UtilityQueue() {
    // The main loop must outlive the worker, which may post to it until it is joined at exit.
    detail::mainLoop();
    worker_ = std::thread([this] { work(); });
  }

  ~UtilityQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }

  UtilityQueue(const UtilityQueue&) = delete;
  UtilityQueue& operator=(const UtilityQueue&) = delete;

  void post(std::function<void()> task) {
    Job job{std::move(task), std::make_unique<WorkInFlight>()};
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(job));
    changed_.notify_all();
  }

  void dropPendingAndWait() {
    std::deque<Job> dropped;  // destroyed after unlocking
    std::unique_lock lock(mutex_);
    dropped.swap(pending_);
    changed_.wait(lock, [this] { return !running_; });
  }

 private:
  struct Job {
    std::function<void()> task;
    std::unique_ptr<WorkInFlight> hold;  // released once the task has posted its result
  };

  void work() {
    pthread_setname_np(pthread_self(), "orn.utility");
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kUtilityNiceness);
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) {
          return;
        }
        job = std::move(pending_.front());
        pending_.pop_front();
        running_ = true;
      }
      job.task();
      job = Job{};
      {
        std::lock_guard lock(mutex_);
        running_ = false;
      }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> pending_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

UtilityQueue& utilityQueue() {
  static UtilityQueue queue;
  return queue;
}

}  // namespace

void utilityAsync(std::function<void()> task) {
  if (task) {
    utilityQueue().post(std::move(task));
  }
}

namespace detail {

void dropUtilityWork() { utilityQueue().dropPendingAndWait(); }

}  // namespace detail
}  // namespace orn::dispatch
