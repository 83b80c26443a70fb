#pragma once
// A serial queue with a worker thread of its own: tasks run one at a time, in the order they were
// posted, off the main thread, as on a serial dispatch queue of the phone. A task counts as work in
// flight (WorkInFlight) from its posting until it has finished, so the virtual main loop waits for
// the results it posts back. A task must not throw: as on the phone, an exception escaping a
// queue's task ends the process.

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace orn::dispatch {

class SerialQueue {
 public:
  // `name` names the worker thread (the system keeps 15 bytes); `niceness` lowers its priority.
  explicit SerialQueue(const std::string& name, int niceness = 0);
  // Drops the tasks that have not started and waits for the running one. On the queue's own thread
  // (its last task released the queue) it cannot wait: the worker ends once that task returns.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // From any thread.
  void post(std::function<void()> task);
  // Whether the caller runs on this queue's worker.
  bool isCurrent() const noexcept { return std::this_thread::get_id() == worker_.get_id(); }
  // Drops the tasks that have not started and returns once no task runs.
  void dropPendingAndWait();

 private:
  struct State;
  static void work(const std::shared_ptr<State>& state, const std::string& name, int niceness);

  std::shared_ptr<State> state_;  // shared with the worker, which may outlive this object
  std::thread worker_;
};

}  // namespace orn::dispatch
