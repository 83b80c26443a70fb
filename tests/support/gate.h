#pragma once

#include <future>

namespace orn::support {

// Holds the threads that wait on it until the test opens it, so that one thread can be stopped at
// a chosen point while another acts. It opens itself when it goes, so a thread never waits for it
// forever.
class Gate {
 public:
  Gate() = default;
  ~Gate() { open(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Called by one thread at a time (the test's, as a rule).
  void open() {
    if (!opened_) promise_.set_value();
    opened_ = true;
  }
  // Blocks the calling thread until the gate opens; any thread, any number of them.
  void wait() const { openedFuture_.wait(); }

 protected:
  const std::shared_future<void>& openedFuture() const noexcept { return openedFuture_; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> openedFuture_ = promise_.get_future().share();
  bool opened_ = false;
};

}  // namespace orn::support
