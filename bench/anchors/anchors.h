#pragma once
// The anchors that the probe's observers are measured against, built as a shared library of their
// own. The host reaches an observer in another image, and on this machine a call whose target lies
// in another image costs about a nanosecond more than one within the caller's image, whatever the
// callee does; an anchor in the benchmark's own image would charge that to the observer. Here the
// anchor pays the same crossing, so a ratio measures the observer's own work.

namespace orn::bench {

// A relaxed load of a flag that is never set: what an observer outside a measurement must cost.
bool anchorLoadFlag() noexcept;

// An uncontended mutex lock and unlock around an atomic increment: what counting under a lock costs.
void anchorLockAndIncrement();

}  // namespace orn::bench
