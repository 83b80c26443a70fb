#pragma once

// What the files of the dispatch layer share with each other; not for use outside it.

#include <cstdint>

namespace orn::dispatch::detail {

inline constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// A delay or interval in scheduling nanoseconds: negative and NaN become 0, and anything beyond
// about 30 years saturates there, so due times never overflow.
std::int64_t toNanoseconds(double seconds);
double toSeconds(std::int64_t nanoseconds);

// The virtual clock moves forward to `uptime` (never back); continuous and wall time move with it.
// Called by the run loop with its lock held, so it does not wake the loop.
void advanceVirtualUptimeTo(std::int64_t uptime);

// Wakes the main loop if it is waiting, so that it looks at the clock and its queue again.
void wakeMainLoop();

// The pieces of resetForTesting, one per file.
void restartVirtualClock();
void clearMainLoop();
void dropUtilityWork();
void clearBackgroundTasks();

}  // namespace orn::dispatch::detail
