// The heap of the simulated host, by device second: preloaded into the host by
// `scripts/bench --memory`, it reads the allocator's in-use bytes every millisecond while the
// device runs on its virtual clock, and writes, for every device second, the lowest and the
// highest figure it saw to the file named by ORRINDEL_HEAP_LOG. Two runs of one drive, with the
// probe and with it inert, then differ second by second by what the probe holds.
//
// The allocator's figures cover its main arena only: the runs set glibc.malloc.arena_max=1, so
// that every thread allocates there. Other processes that load it (the orrindel command) are left
// alone.

#include <errno.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/dispatch/clock.h"

namespace {

constexpr auto kInterval = std::chrono::milliseconds(1);
constexpr std::string_view kHostProgram = "Runner";

class HeapSampler {
 public:
  HeapSampler() {
    const char* path = std::getenv("ORRINDEL_HEAP_LOG");
    if (path == nullptr || *path == '\0' || program_invocation_short_name != kHostProgram) return;
    path_ = path;
    thread_ = std::thread([this] { sample(); });
  }

  ~HeapSampler() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    write();
  }

  HeapSampler(const HeapSampler&) = delete;
  HeapSampler& operator=(const HeapSampler&) = delete;

 private:
  void sample() {
    while (!stopping_) {
      if (orn::dispatch::isVirtualClock()) {
        const auto second = orn::dispatch::continuousSeconds();
        const struct mallinfo2 figures = mallinfo2();
        const std::uint64_t inUse = figures.uordblks + figures.hblkhd;
        if (second && std::isfinite(*second)) {
          std::lock_guard lock(mutex_);
          auto [range, added] = bySecond_.try_emplace(static_cast<std::int64_t>(*second), inUse, inUse);
          if (!added) range->second = {std::min(range->second.first, inUse), std::max(range->second.second, inUse)};
        }
      }
      std::this_thread::sleep_for(kInterval);
    }
  }

  void write() {
    std::lock_guard lock(mutex_);
    std::ofstream out(path_, std::ios::trunc);
    out << "{\"samples\": [";
    const char* separator = "";
    for (const auto& [second, range] : bySecond_) {
      out << separator << '[' << second << ", " << range.first << ", " << range.second << ']';
      separator = ", ";
    }
    out << "]}\n";
  }

  std::string path_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::int64_t, std::pair<std::uint64_t, std::uint64_t>> bySecond_;  // lowest, highest
  std::thread thread_;
};

HeapSampler sampler;

}  // namespace
