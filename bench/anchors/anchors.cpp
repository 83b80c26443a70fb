#include "anchors.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace orn::bench {
namespace {

// Private to this image, as the probe's run flag is to the probe's.
std::atomic<bool> flag{false};
std::atomic<std::uint64_t> count{0};
std::mutex mutex;

}  // namespace

bool anchorLoadFlag() noexcept { return flag.load(std::memory_order_relaxed); }

void anchorLockAndIncrement() {
  std::lock_guard lock(mutex);
  count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace orn::bench
