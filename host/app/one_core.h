#pragma once
// A virtual drive's threads take turns: every hand-off holds the clock until the thread it wakes
// has done its part, so they never run side by side. Across cores each hand-off is a wake-up by
// interrupt, which on a virtual machine costs tens of microseconds; on one core it is a context
// switch. A virtual drive therefore keeps the whole host, with what was injected into it, on one
// core. A drive on the real clock keeps the system's choice.

namespace orn::host {

// Moves every thread of the process onto the core the caller runs on; threads started later
// inherit it. Best effort: where the system refuses, the drive runs as it would have, only slower.
void keepOnOneCore();

}  // namespace orn::host
