#include "platform/dispatch/serial_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/dispatch/main_loop_state.h"
#include "platform/dispatch/main_queue.h"

namespace orn::dispatch {

namespace {

struct Job {
  std::function<void()> task;
  std::unique_ptr<WorkInFlight> hold;  // released once the task has posted its result
};

}  // namespace

struct SerialQueue::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> pending;
  bool running = false;
  bool stopping = false;
};

SerialQueue::SerialQueue(const std::string& name, int niceness) : state_(std::make_shared<State>()) {
  // The main loop must outlive the worker, which may post to it until it ends.
  detail::mainLoop();
  worker_ = std::thread(&SerialQueue::work, state_, name, niceness);
}

SerialQueue::~SerialQueue() {
  std::deque<Job> dropped;  // destroyed after unlocking: a task's captures may run code
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->pending);
  }
  state_->changed.notify_all();
  if (isCurrent()) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

void SerialQueue::post(std::function<void()> task) {
  if (!task) return;
  Job job{std::move(task), std::make_unique<WorkInFlight>()};
  std::lock_guard lock(state_->mutex);
  state_->pending.push_back(std::move(job));
  state_->changed.notify_all();
}

void SerialQueue::dropPendingAndWait() {
  std::deque<Job> dropped;
  std::unique_lock lock(state_->mutex);
  dropped.swap(state_->pending);
  state_->changed.wait(lock, [this] { return !state_->running; });
}

void SerialQueue::work(const std::shared_ptr<State>& state, const std::string& name, int niceness) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  if (niceness != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(state->mutex);
      state->changed.wait(lock, [&] { return state->stopping || !state->pending.empty(); });
      if (state->stopping) return;
      job = std::move(state->pending.front());
      state->pending.pop_front();
      state->running = true;
    }
    job.task();
    job = Job{};  // may release the queue itself, which then stops this loop
    {
      std::lock_guard lock(state->mutex);
      state->running = false;
    }
    state->changed.notify_all();
  }
}

}  // namespace orn::dispatch
