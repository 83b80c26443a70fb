#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace orn::kernel {

// One kernel figure that a test can replace. While an override is set, readers get it instead
// of the real reading; figures are read from any thread, so the override sits behind a mutex.
// The real reading runs outside the lock.
template <typename Value>
class Overridable {
 public:
  template <typename ReadReal>
  Value read(ReadReal&& readReal) const {
    if (auto replaced = overridden()) {
      return std::move(*replaced);
    }
    return std::forward<ReadReal>(readReal)();
  }

  // The override in force, if any.
  std::optional<Value> overridden() const {
    std::lock_guard lock(mutex_);
    return override_;
  }

  void set(Value value) {
    std::lock_guard lock(mutex_);
    override_ = std::move(value);
  }

  void reset() {
    std::lock_guard lock(mutex_);
    override_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Value> override_;
};

}  // namespace orn::kernel
