#include "receiver/rate_limit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orn::receiver {

PerCodeRateLimit::PerCodeRateLimit(double reportsPerMinute)
    : perMinute_(reportsPerMinute), capacity_(std::max(1.0, reportsPerMinute)) {
  if (!std::isfinite(reportsPerMinute) || !(reportsPerMinute > 0)) {
    throw std::invalid_argument("a rate of reports per minute is a finite number above 0");
  }
}

bool PerCodeRateLimit::admit(std::size_t code, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  auto [entry, fresh] = buckets_.try_emplace(code, Bucket{capacity_, now});
  Bucket& bucket = entry->second;
  if (!fresh && now > bucket.filledAt) {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - bucket.filledAt).count();
    bucket.reports = std::min(capacity_, bucket.reports + minutes * perMinute_);
    bucket.filledAt = now;
  }
  if (bucket.reports < 1.0) return false;
  bucket.reports -= 1.0;
  return true;
}

}  // namespace orn::receiver
