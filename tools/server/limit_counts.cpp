/*
 * Turns the per-kind counters into one summary line, emptying each as it is read.
 */
#include "server/limit_counts.h"

#include <chrono>

namespace orn::server {
namespace {

// In the order of LimitKind, which indexes it; a kind without its text here would be a null
// pointer.
constexpr std::array<const char*, static_cast<std::size_t>(LimitKind::Count)> kWhat = {
    "connections refused at the connection limit",
    "connections refused at the limit per address",
    "TLS handshakes timed out",
    "TLS handshakes failed",
    "request heads timed out",
    "request heads too large (431)",
    "malformed requests (400)",
    "bodies too large (413)",
    "bodies silent too long",
    "requests past their deadline",
    "requests answered busy (503)",
};

}  // namespace

std::optional<std::string> LimitCounts::takeLine() {
  const std::lock_guard lock(taking_);
  const auto now = std::chrono::steady_clock::now();
  const auto seconds = std::chrono::round<std::chrono::seconds>(now - since_).count();
  // Moves even when nothing was counted, so the next line spans only the time since this call.
  since_ = now;
  std::string line;
  for (std::size_t kind = 0; kind < counts_.size(); ++kind) {
    // Read and zeroed in one step, so a count() from another thread falls in this line or the
    // next.
    const std::uint64_t count = counts_[kind].exchange(0, std::memory_order_relaxed);
    if (count == 0) continue;
    line += (line.empty() ? "" : ", ") + std::to_string(count) + " " + kWhat[kind];
  }
  if (line.empty()) return std::nullopt;
  return "limits reached in the last " + std::to_string(seconds) + " s: " + line;
}

}  // namespace orn::server
