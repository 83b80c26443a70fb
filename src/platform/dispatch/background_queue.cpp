#include "platform/dispatch/background_queue.h"

#include "platform/dispatch/internal.h"
#include "platform/dispatch/serial_queue.h"

namespace orn::dispatch {
namespace {

// Utility work yields to the main thread and to interactive work, as the phone's utility QoS does.
constexpr int kUtilityNiceness = 5;

SerialQueue& utilityQueue() {
  static SerialQueue queue("orn.utility", kUtilityNiceness);
  return queue;
}

}  // namespace

void utilityAsync(std::function<void()> task) { utilityQueue().post(std::move(task)); }

namespace detail {

void dropUtilityWork() { utilityQueue().dropPendingAndWait(); }

}  // namespace detail
}  // namespace orn::dispatch
