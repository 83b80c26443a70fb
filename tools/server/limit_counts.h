#pragma once
// Refused connections and limits reached, counted per kind so that an attack shows in the log as
// one line per interval rather than a line per connection. From any thread.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace orn::server {

enum class LimitKind {
  ConnectionLimit,   // connections refused: the server holds its most
  AddressLimit,      // connections refused: their address holds its most
  HandshakeTimeout,  // TLS handshakes not done in time
  HandshakeFailed,   // TLS handshakes that failed
  HeadTimeout,       // request heads not whole in time
  HeadTooLarge,      // request heads past the limit (431)
  Malformed,         // requests that do not parse (400)
  BodyTooLarge,      // bodies past the limit (413)
  BodySilent,        // bodies that paused too long
  RequestTimeout,    // requests past their whole deadline
  Busy,              // requests answered 503: workers or body memory taken
  Count,
};

class LimitCounts {
 public:
  void count(LimitKind kind) noexcept { counts_[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed); }

  // "limits reached in the last 60 s: 1200 connections refused at the connection limit, 3 request
  // heads too large (431)", counted since the line before (or the start), and the counts start
  // again; nullopt when nothing was counted.
  std::optional<std::string> takeLine();

 private:
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(LimitKind::Count)> counts_{};
  std::mutex taking_;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();  // guarded by taking_
};

}  // namespace orn::server
