#include "server/worker_pool.h"

#include <utility>

namespace orn::server {

WorkerPool::WorkerPool(std::size_t workers, std::size_t queueCapacity) : capacity_(queueCapacity) {
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

bool WorkerPool::tryPost(std::function<void()> work) {
  {
    const std::lock_guard lock(mutex_);
    // Work waiting beyond the idle workers is what the queue holds.
    if (stopping_ || queue_.size() >= idle_ + capacity_) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, nothing left
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // what it holds goes before the lock is taken again
    lock.lock();
  }
}

}  // namespace orn::server
