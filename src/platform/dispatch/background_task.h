#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Background-task time: extra running time asked for while finishing something (sending a report)
// in case the application leaves the foreground. The device may end that time early; then it calls
// each live task's expiry handler on the main queue, and the owner ends the task.
// Every function is safe from any thread.
namespace orn::dispatch {

using BackgroundTaskId = std::uint64_t;
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

// Never returns kInvalidBackgroundTask; identifiers are never reused.
BackgroundTaskId beginBackgroundTask(std::string name, std::function<void()> expiryHandler);
// Ends a live task; an identifier that is not live (never begun, ended already, invalid) changes
// nothing but is counted, as the phone complains about it.
void endBackgroundTask(BackgroundTaskId id);

// The device's background time runs out: each live task's expiry handler is queued on the main
// queue, once per task. A task ended before its handler runs does not see it.
void expireBackgroundTasks();

// Names of the live tasks, in the order they began.
std::vector<std::string> liveBackgroundTaskNames();
// How many endBackgroundTask calls named no live task.
std::uint64_t unmatchedBackgroundTaskEnds();

}  // namespace orn::dispatch
