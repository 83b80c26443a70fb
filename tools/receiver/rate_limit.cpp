/*
 * Keeps a token bucket per code without a timer: admit and untilNext first add what the time since
 * the last filling has earned, then look at the level. One mutex covers all the buckets.
 */
#include "receiver/rate_limit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orn::receiver {

// At 0.5 reports a minute, a bucket of that size would never reach one whole report, so it holds
// at least 1.
PerCodeRateLimit::PerCodeRateLimit(double reportsPerMinute)
    : perMinute_(reportsPerMinute), capacity_(std::max(1.0, reportsPerMinute)) {
  if (!std::isfinite(reportsPerMinute) || !(reportsPerMinute > 0)) {
    throw std::invalid_argument("a rate of reports per minute is a finite number above 0");
  }
}

PerCodeRateLimit::Bucket& PerCodeRateLimit::filled(std::size_t code, Clock::time_point now) {
  // A code seen for the first time starts with a full bucket. Later, at 30 a minute, 10 seconds
  // add 5 reports.
  auto [entry, fresh] = buckets_.try_emplace(code, Bucket{capacity_, now});
  Bucket& bucket = entry->second;
  if (!fresh && now > bucket.filledAt) {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - bucket.filledAt).count();
    bucket.reports = std::min(capacity_, bucket.reports + minutes * perMinute_);
    bucket.filledAt = now;
  }
  return bucket;
}

bool PerCodeRateLimit::admit(std::size_t code, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  Bucket& bucket = filled(code, now);
  if (bucket.reports < 1.0) return false;
  bucket.reports -= 1.0;
  return true;
}

void PerCodeRateLimit::giveBack(std::size_t code) {
  const std::lock_guard lock(mutex_);
  const auto entry = buckets_.find(code);
  if (entry != buckets_.end()) entry->second.reports = std::min(capacity_, entry->second.reports + 1.0);
}

std::chrono::seconds PerCodeRateLimit::untilNext(std::size_t code, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  const Bucket& bucket = filled(code, now);
  // At 6 a minute with 0.25 in the bucket, 0.75 is missing: 7.5 seconds, rounded up to 8.
  const double seconds = bucket.reports >= 1.0 ? 0.0 : (1.0 - bucket.reports) * 60.0 / perMinute_;
  return std::chrono::seconds(std::max<long long>(1, static_cast<long long>(std::ceil(seconds))));
}

}  // namespace orn::receiver
