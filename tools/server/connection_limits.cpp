/*
 * Counts open connections in total and, when limited, per address, under one mutex. Each admitted
 * connection needs exactly one release with the same address; a refused one needs none.
 */
#include "server/connection_limits.h"

namespace orn::server {

Admission ConnectionLimits::admit(const std::string& address) {
  const std::lock_guard lock(mutex_);
  if (open_ >= total_) return Admission::OverTotal;
  if (perAddress_ != 0) {
    std::size_t& fromAddress = byAddress_[address];
    if (fromAddress >= perAddress_) return Admission::OverAddress;
    ++fromAddress;
  }
  ++open_;
  return Admission::Admitted;
}

void ConnectionLimits::release(const std::string& address) {
  const std::lock_guard lock(mutex_);
  --open_;
  if (perAddress_ == 0) return;
  const auto entry = byAddress_.find(address);
  // Erasing at zero keeps the map to addresses with open connections.
  if (entry != byAddress_.end() && --entry->second == 0) byAddress_.erase(entry);
}

std::size_t ConnectionLimits::open() const {
  const std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace orn::server
