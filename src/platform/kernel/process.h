#pragma once

#include <cstdint>
#include <optional>

namespace orn::kernel {

// --- CPU time -------------------------------------------------------------------------------

// User plus system CPU time of the whole process (every thread, live and finished), in
// nanoseconds; nullopt when the kernel cannot answer.
std::optional<std::uint64_t> processCpuNanoseconds();

// The same CPU time in device-clock ticks: nanoseconds × denominator ÷ numerator of the current
// timebase, so that ticks × numerator ÷ denominator gives nanoseconds back. With an unusable
// timebase of denominator 0 the raw nanoseconds are returned unchanged (the caller sees the
// denominator and discards them); nullopt when the CPU time is unavailable, the numerator is 0 or
// the tick count would not fit in 64 bits.
std::optional<std::uint64_t> processCpuTicks();

// Replaces the kernel's CPU-time reading (nullopt: unavailable). The override is in nanoseconds
// and goes through the timebase like the real reading does.
void overrideProcessCpuNanoseconds(std::optional<std::uint64_t> nanoseconds);
void resetProcessCpuNanoseconds();

// --- Virtual-memory information -------------------------------------------------------------

// The kernel answers the task's virtual-memory query with a record whose length, in 32-bit
// words, depends on the kernel's revision; the physical footprint is only held by answers of at
// least this many words.
inline constexpr std::uint32_t kVmInfoFootprintWords = 38;

// Length of the complete answer this device gives.
inline constexpr std::uint32_t kVmInfoCompleteWords = kVmInfoFootprintWords;

struct VmInfo {
  std::uint32_t wordCount = 0;                 // 32-bit words the answer holds
  std::uint64_t physicalFootprintBytes = 0;    // meaningful only when holdsFootprint()

  bool holdsFootprint() const { return wordCount >= kVmInfoFootprintWords; }

  friend bool operator==(const VmInfo&, const VmInfo&) = default;
};

// The task's virtual-memory information; the physical footprint is the resident set of the
// process. nullopt when the kernel cannot answer.
std::optional<VmInfo> taskVmInfo();

// Replaces the answer: nullopt makes the query fail, a small wordCount makes it too short.
void overrideTaskVmInfo(std::optional<VmInfo> info);
void resetTaskVmInfo();

// --- Identity -------------------------------------------------------------------------------

std::optional<std::int32_t> processIdentifier();
void overrideProcessIdentifier(std::optional<std::int32_t> pid);
void resetProcessIdentifier();

}  // namespace orn::kernel
