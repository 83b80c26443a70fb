/*
 * Answers questions about the running process: CPU time, memory and identifier. Each public reader
 * asks an Overridable figure, which returns the replacement if one is set and otherwise calls the
 * real reading from the C library or /proc. Tick counts are derived from the nanosecond reader, so
 * an override of the nanoseconds changes them as well.
 */
#include "platform/kernel/process.h"

#include "common/never_destroyed.h"
#include "platform/dispatch/clock.h"
#include "platform/kernel/overridable.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <limits>

namespace orn::kernel {
namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

// The two optional layers differ: the outer one, inside Overridable, tells whether a replacement
// is set, the inner one whether the reading succeeded. A replacement of nullopt therefore
// simulates a failing kernel.
Overridable<std::optional<std::uint64_t>>& cpuNanosecondsFigure() {
  static orn::NeverDestroyed<Overridable<std::optional<std::uint64_t>>> figure;
  return *figure;
}

Overridable<std::optional<VmInfo>>& vmInfoFigure() {
  static orn::NeverDestroyed<Overridable<std::optional<VmInfo>>> figure;
  return *figure;
}

Overridable<std::optional<std::int32_t>>& pidFigure() {
  static orn::NeverDestroyed<Overridable<std::optional<std::int32_t>>> figure;
  return *figure;
}

std::optional<std::uint64_t> readCpuNanoseconds() {
  // The process CPU clock is user plus system time of every thread, including exited ones.
  timespec now{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0 || now.tv_sec < 0 || now.tv_nsec < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(now.tv_sec) * kNanosecondsPerSecond +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// nanoseconds × denominator ÷ numerator without a 128-bit intermediate: the quotient and the
// remainder are scaled separately; remainder × denominator < 2^64 since both are below 2^32.
std::optional<std::uint64_t> nanosecondsToTicks(std::uint64_t nanoseconds,
                                                std::uint64_t numerator,
                                                std::uint64_t denominator) {
  // With numerator 125 and denominator 3, 1100 ns splits into quotient 8 and remainder 100: 8 × 3
  // = 24, plus 100 × 3 ÷ 125 = 2, gives 26 ticks, the fraction being dropped.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t quotient = nanoseconds / numerator;
  // Tested by division before multiplying, because an unsigned product would wrap silently. Both
  // numerator and denominator must be non-zero, which processCpuTicks ensures.
  if (quotient > kMax / denominator) {
    return std::nullopt;
  }
  const std::uint64_t whole = quotient * denominator;
  const std::uint64_t fraction = (nanoseconds % numerator) * denominator / numerator;
  if (whole > kMax - fraction) {
    return std::nullopt;
  }
  return whole + fraction;
}

std::optional<VmInfo> readVmInfo() {
  // statm: total program size, then the resident set, both in pages.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t sizePages = 0;
  std::uint64_t residentPages = 0;
  // Fails when the file can't be opened as well as when either number is missing or malformed.
  if (!(statm >> sizePages >> residentPages)) {
    return std::nullopt;
  }
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) {
    return std::nullopt;
  }
  return VmInfo{kVmInfoCompleteWords, residentPages * static_cast<std::uint64_t>(pageSize)};
}

}  // namespace

std::optional<std::uint64_t> processCpuNanoseconds() {
  return cpuNanosecondsFigure().read(readCpuNanoseconds);
}

std::optional<std::uint64_t> processCpuTicks() {
  const auto nanoseconds = processCpuNanoseconds();
  if (!nanoseconds) {
    return std::nullopt;
  }
  const dispatch::Timebase base = dispatch::timebase();
  // Checked before the numerator, so a timebase of 0/0 yields the raw nanoseconds and not nullopt.
  if (base.denominator == 0) {
    return nanoseconds;
  }
  if (base.numerator == 0) {
    return std::nullopt;
  }
  return nanosecondsToTicks(*nanoseconds, base.numerator, base.denominator);
}

// Passing nullopt installs a failing reading; only the reset function brings the real clock back.
void overrideProcessCpuNanoseconds(std::optional<std::uint64_t> nanoseconds) {
  cpuNanosecondsFigure().set(nanoseconds);
}

void resetProcessCpuNanoseconds() { cpuNanosecondsFigure().reset(); }

std::optional<VmInfo> taskVmInfo() { return vmInfoFigure().read(readVmInfo); }

void overrideTaskVmInfo(std::optional<VmInfo> info) { vmInfoFigure().set(info); }

void resetTaskVmInfo() { vmInfoFigure().reset(); }

std::optional<std::int32_t> processIdentifier() {
  return pidFigure().read([] { return std::optional<std::int32_t>(getpid()); });
}

void overrideProcessIdentifier(std::optional<std::int32_t> pid) { pidFigure().set(pid); }

void resetProcessIdentifier() { pidFigure().reset(); }

}  // namespace orn::kernel
