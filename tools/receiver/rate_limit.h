#pragma once
// How many reports each upload code may send: a bucket per code that holds up to one minute's
// worth of reports and refills at the rate given, so a burst of that many passes and more wait
// for the refill. The codes are known by their position among the receiver's codes, never by the
// code itself. The caller says what time it is, so that the rule can be tested on any clock.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace orn::receiver {

class PerCodeRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::invalid_argument unless `reportsPerMinute` is finite and above 0.
  explicit PerCodeRateLimit(double reportsPerMinute);

  // True when code number `code` may send a report at `now`, which it then uses up. From any
  // thread; `now` never goes back.
  bool admit(std::size_t code, Clock::time_point now);

  // Returns a report admitted to code number `code` that did not count after all (it was refused,
  // or it was one already kept), up to a full bucket.
  void giveBack(std::size_t code);

  // How long until code number `code` may send its next report, counted from `now`, in whole
  // seconds (at least 1): what a Retry-After says.
  std::chrono::seconds untilNext(std::size_t code, Clock::time_point now);

 private:
  struct Bucket {
    double reports;
    Clock::time_point filledAt;
  };
  // The bucket of `code`, filled up to `now`; under mutex_.
  Bucket& filled(std::size_t code, Clock::time_point now);

  const double perMinute_;
  const double capacity_;
  std::mutex mutex_;
  std::unordered_map<std::size_t, Bucket> buckets_;
};

}  // namespace orn::receiver
