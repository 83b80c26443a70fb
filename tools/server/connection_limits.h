#pragma once
// How many connections a server holds: at most so many in all, and optionally so many from one
// address. From any thread.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orn::server {

enum class Admission { Admitted, OverTotal, OverAddress };

class ConnectionLimits {
 public:
  // `perAddress` 0: no limit per address.
  ConnectionLimits(std::size_t total, std::size_t perAddress) : total_(total), perAddress_(perAddress) {}

  // Counts a new connection from `address` when it fits.
  Admission admit(const std::string& address);
  // A connection admitted from `address` has closed.
  void release(const std::string& address);
  std::size_t open() const;

 private:
  const std::size_t total_;
  const std::size_t perAddress_;
  mutable std::mutex mutex_;
  std::size_t open_ = 0;                                 // guarded by mutex_
  std::unordered_map<std::string, std::size_t> byAddress_;  // guarded by mutex_; only with a limit
};

}  // namespace orn::server
