#include "platform/runtime/closure_implementation.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/runtime/exception.h"

namespace orn::runtime::detail {

namespace {

// A slot's state word: who owns it, whether calls may enter, and how many calls are inside.
//   0                      free (transiently a small count: a stale call passing through)
//   kOwned | kLive | n     holds a closure; n calls are running in it
//   kOwned | n             released while n calls still run; the last one out reclaims it
//   kOwned | kReclaiming   its closure is being destroyed
constexpr std::uint64_t kLive = std::uint64_t{1} << 63;
constexpr std::uint64_t kOwned = std::uint64_t{1} << 62;
constexpr std::uint64_t kReclaiming = std::uint64_t{1} << 61;
constexpr std::uint64_t kCallCountMask = (std::uint64_t{1} << 32) - 1;

struct Slot {
  std::atomic<std::uint64_t> state{0};
  std::atomic<ClosureBox*> box{nullptr};  // owned while kOwned is set
};

constinit Slot slots[kMaximumClosureImplementations];
constinit std::mutex claimMutex;  // serialises claims; calls and releases never take it

// Destroys the closure of a released slot once no call is inside, exactly once, and frees it.
void reclaim(Slot& slot) noexcept {
  std::uint64_t expected = kOwned;
  if (!slot.state.compare_exchange_strong(expected, kOwned | kReclaiming, std::memory_order_acq_rel)) return;
  delete slot.box.exchange(nullptr, std::memory_order_acq_rel);
  slot.state.fetch_and(~(kOwned | kReclaiming), std::memory_order_release);
}

void leave(Slot& slot) noexcept {
  const std::uint64_t now = slot.state.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (now == kOwned) reclaim(slot);
}

}  // namespace

constinit std::array<std::atomic<const ClosureBox*>, kMaximumClosureImplementations> permanentClosures{};

std::optional<std::size_t> claimClosureSlot(std::unique_ptr<ClosureBox> box) {
  std::lock_guard lock(claimMutex);
  for (std::size_t index = 0; index < kMaximumClosureImplementations; ++index) {
    Slot& slot = slots[index];
    if (slot.state.load(std::memory_order_relaxed) != 0) continue;
    // Only a claim (under the lock) writes a free slot's box, and no call reads it before kLive.
    slot.box.store(box.get(), std::memory_order_relaxed);
    std::uint64_t expected = 0;
    if (slot.state.compare_exchange_strong(expected, kOwned | kLive, std::memory_order_acq_rel)) {
      box.release();
      return index;
    }
    slot.box.store(nullptr, std::memory_order_relaxed);  // a stale call is passing through: try the next
  }
  return std::nullopt;
}

void releaseClosureSlot(std::size_t index) noexcept {
  Slot& slot = slots[index];
  const std::uint64_t previous = slot.state.fetch_and(~kLive, std::memory_order_acq_rel);
  if ((previous & kLive) != 0 && (previous & kCallCountMask) == 0) reclaim(slot);
}

void makeClosureSlotPermanent(std::size_t index) noexcept {
  // The owner still holds the slot, so its box is the closure and stays.
  permanentClosures[index].store(slots[index].box.load(std::memory_order_acquire), std::memory_order_release);
}

ClosureCall::ClosureCall(std::size_t slot) : slot_(slot) {
  Slot& entered = slots[slot];
  const std::uint64_t previous = entered.state.fetch_add(1, std::memory_order_acquire);
  if ((previous & kLive) == 0) {
    leave(entered);
    throw Exception(kInternalInconsistencyException, "a closure implementation was called after its release");
  }
  box_ = entered.box.load(std::memory_order_relaxed);
}

ClosureCall::~ClosureCall() { leave(slots[slot_]); }

}  // namespace orn::runtime::detail
