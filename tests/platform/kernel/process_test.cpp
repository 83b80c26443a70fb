/*
 * Checks the process figures (CPU time, memory footprint and process identifier) first against
 * real work done by the test and then against overridden values. CPU time is read as nanoseconds
 * and converted to ticks through the dispatch timebase, so the tests set the timebase before they
 * compare ticks. The timebase and the overrides are shared by the whole process, and the fixture
 * restores both after each test.
 */
#include "platform/kernel/process.h"

#include "platform/dispatch/clock.h"
#include "platform/kernel/overrides.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

namespace kernel = orn::kernel;
namespace dispatch = orn::dispatch;

constexpr std::uint64_t kMillisecond = 1'000'000;

std::uint64_t threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// Spins until this thread has used `nanoseconds` of CPU: the work is bounded by the CPU clock
// itself, so the test does not depend on the machine's speed or load.
void burnThreadCpu(std::uint64_t nanoseconds) {
  const std::uint64_t start = threadCpuNanoseconds();
  // Volatile keeps the compiler from dropping the loop, whose result is otherwise unused.
  volatile std::uint64_t sink = 0;
  while (threadCpuNanoseconds() - start < nanoseconds) {
    // Works in batches between clock reads; the last batch may overshoot the target, so callers
    // can rely on a lower bound but not on an exact amount.
    for (int i = 0; i < 10'000; ++i) {
      sink = sink + static_cast<std::uint64_t>(i);
    }
  }
}

class ProcessFigures : public ::testing::Test {
 protected:
  void TearDown() override {
    kernel::resetAllOverrides();
    dispatch::setTimebase(originalTimebase_);
  }

 private:
  // Read when the fixture is constructed, before the test body can change the timebase, so
  // TearDown puts back the value the test found.
  dispatch::Timebase originalTimebase_ = dispatch::timebase();
};

TEST_F(ProcessFigures, CpuTimeGrowsWithWorkOfThisAndFinishedThreads) {
  // At 1/1 a tick is one nanosecond, so tick differences can be compared with nanosecond amounts
  // directly.
  dispatch::setTimebase({1, 1});
  const auto before = kernel::processCpuTicks();
  ASSERT_TRUE(before.has_value());

  burnThreadCpu(20 * kMillisecond);
  const auto afterOwnWork = kernel::processCpuTicks();
  ASSERT_TRUE(afterOwnWork.has_value());
  // A lower bound, as other work in the process may add to the total.
  EXPECT_GE(*afterOwnWork - *before, 20 * kMillisecond);

  std::thread worker([] { burnThreadCpu(30 * kMillisecond); });
  // Joined before the next reading: a sum over the threads still alive would miss these 30 ms.
  worker.join();
  const auto afterWorker = kernel::processCpuTicks();
  ASSERT_TRUE(afterWorker.has_value());
  EXPECT_GE(*afterWorker - *afterOwnWork, 30 * kMillisecond)
      << "the finished thread's CPU time still counts";
}

// One conversion: the CPU time fed in, the timebase, and the expected ticks. An empty
// `nanoseconds` means the figure is unavailable, an empty `ticks` that no answer is possible.
struct TickCase {
  std::optional<std::uint64_t> nanoseconds;
  dispatch::Timebase timebase;
  std::optional<std::uint64_t> ticks;
};

TEST_F(ProcessFigures, TicksFollowTheCurrentTimebase) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Ticks are nanoseconds * denominator / numerator: 1'000 * 3 / 125 = 24. In the 3/2 row the
  // product 2 * (2^64 - 1) no longer fits in 64 bits though the quotient does, so the
  // multiplication needs a wider intermediate.
  const std::vector<TickCase> cases = {
      {3'000'000'000, {1, 1}, 3'000'000'000},
      {3'000'000'000, {125, 3}, 72'000'000},     // 24 MHz tick: 41.67 ns per tick
      {1'000, {125, 3}, 24},
      {1'000, {3, 125}, 41'666},                 // rounds down
      {kMax, {3, 2}, 12'297'829'382'473'034'410U},  // 2/3 of 2^64 - 1, exactly
      {kMax, {1, 2}, std::nullopt},              // more ticks than 64 bits hold
      {5'000, {7, 0}, 5'000},                    // unusable timebase: raw nanoseconds
      {5'000, {0, 7}, std::nullopt},
      {std::nullopt, {1, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both inputs are replaced on each pass, so no row depends on the one before it.
    kernel::overrideProcessCpuNanoseconds(c.nanoseconds);
    dispatch::setTimebase(c.timebase);
    EXPECT_EQ(kernel::processCpuTicks(), c.ticks)
        << c.nanoseconds.value_or(0) << " ns at " << c.timebase.numerator << '/'
        << c.timebase.denominator;
  }
}

TEST_F(ProcessFigures, FootprintIsTheResidentSetAndFollowsTouchedMemory) {
  const auto before = kernel::taskVmInfo();
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->wordCount, kernel::kVmInfoCompleteWords);
  ASSERT_TRUE(before->holdsFootprint());
  EXPECT_GT(before->physicalFootprintBytes, 0U);

  constexpr std::size_t kBlockBytes = 64U << 20U;
  std::vector<char> block(kBlockBytes, 1);  // writes, and so maps, every page
  const auto after = kernel::taskVmInfo();
  ASSERT_TRUE(after.has_value());
  // Half the block, 32 MiB of 64, is the required growth, which leaves room for other pages to
  // leave the resident set between the two readings.
  EXPECT_GE(after->physicalFootprintBytes, before->physicalFootprintBytes + kBlockBytes / 2);
  // Reads the block after the second measurement, so it stays in use until then.
  EXPECT_EQ(block[kBlockBytes / 2], 1);
}

TEST_F(ProcessFigures, OverridesReplaceOrRemoveEachFigureUntilReset) {
  // Overriding with nullopt makes a figure unavailable, which differs from having no override.
  kernel::overrideProcessCpuNanoseconds(std::nullopt);
  kernel::overrideTaskVmInfo(std::nullopt);
  kernel::overrideProcessIdentifier(std::nullopt);
  EXPECT_FALSE(kernel::processCpuNanoseconds().has_value());
  // No override of its own: ticks are derived from the nanoseconds and so vanish with them.
  EXPECT_FALSE(kernel::processCpuTicks().has_value());
  EXPECT_FALSE(kernel::taskVmInfo().has_value());
  EXPECT_FALSE(kernel::processIdentifier().has_value());

  // The word count says how much of the structure was filled in. One word short of the footprint
  // makes holdsFootprint() false although the byte field is set; the exact count below makes it
  // true.
  kernel::overrideTaskVmInfo(kernel::VmInfo{kernel::kVmInfoFootprintWords - 1, 4096});
  ASSERT_TRUE(kernel::taskVmInfo().has_value());
  EXPECT_FALSE(kernel::taskVmInfo()->holdsFootprint()) << "an answer too short for the footprint";
  kernel::overrideTaskVmInfo(kernel::VmInfo{kernel::kVmInfoFootprintWords, 4096});
  EXPECT_TRUE(kernel::taskVmInfo()->holdsFootprint());
  kernel::overrideProcessIdentifier(4242);
  EXPECT_EQ(kernel::processIdentifier(), 4242);

  kernel::resetAllOverrides();
  EXPECT_TRUE(kernel::processCpuTicks().has_value());
  EXPECT_EQ(kernel::taskVmInfo()->wordCount, kernel::kVmInfoCompleteWords);
  EXPECT_EQ(kernel::processIdentifier(), getpid());
}

}  // namespace
