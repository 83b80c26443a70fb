#pragma once
// A fixed number of worker threads behind a bounded queue: work that does not fit is refused at
// once rather than queued without bound.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orn::server {

class WorkerPool {
 public:
  WorkerPool(std::size_t workers, std::size_t queueCapacity);
  // Finishes the work queued, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `work` unless every worker is busy and the queue is full; false then.
  bool tryPost(std::function<void()> work);

 private:
  void run();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  std::size_t idle_ = 0;                     // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::vector<std::jthread> workers_;
};

}  // namespace orn::server
