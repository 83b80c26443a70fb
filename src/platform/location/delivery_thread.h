#pragma once
// The location service's delivery thread: one thread, off the main thread, on which every location
// manager calls its delegate, in the order the fixes were reported. Internal to the location
// framework.
//
// While a delivery waits or runs it counts as work in flight, so a virtual-time main loop does not
// move its clock past a fix that has not reached its delegate yet.

#include <functional>
#include <thread>

namespace orn::location::detail {

// Runs `delivery` on the delivery thread inside an autorelease scope. A delivery must not throw:
// as on the phone, an exception escaping it ends the process.
void postDelivery(std::function<void()> delivery);
// Blocks until every delivery posted before the call has run. Not from the delivery thread.
void waitForDeliveries();
std::thread::id deliveryThreadId();

}  // namespace orn::location::detail
