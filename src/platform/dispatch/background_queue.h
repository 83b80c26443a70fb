#pragma once

#include <functional>

namespace orn::dispatch {

// The background queue of utility priority: one worker thread running tasks in FIFO order, off the
// main thread. A task hands its result back with mainAsync; until it has finished the virtual main
// loop does not jump its clock (see WorkInFlight). A task must not throw: as on the phone, an
// exception escaping a background task ends the process.
void utilityAsync(std::function<void()> task);

}  // namespace orn::dispatch
