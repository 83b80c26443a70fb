#include "platform/dispatch/clock.h"
#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_queue.h"

#include <stdexcept>

namespace orn::dispatch {

void resetForTesting() {
  if (!isMainThread()) {
    throw std::logic_error("resetForTesting belongs to the main thread");
  }
  // Utility work first: a task that is running may still post to the main queue.
  detail::dropUtilityWork();
  detail::clearMainLoop();
  detail::clearBackgroundTasks();
  setTimebase({1, 1});
  detail::restartVirtualClock();
}

}  // namespace orn::dispatch
