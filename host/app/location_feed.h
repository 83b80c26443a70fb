#pragma once
// The device's location service as a drive has it: fixes along a straight course at a steady
// speed, reported a few at a time at a steady pace to one location manager, which passes them to
// its delegate on the service's thread while it updates and drops them while it does not. The
// reports are paced by a main-loop timer on uptime, so none comes while the device sleeps.
// Main thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dispatch/timer.h"
#include "platform/location/location.h"
#include "platform/location/location_manager.h"

namespace orn::host {

struct LocationCourse {
  location::Coordinate from;   // the first fix
  double metresPerSecond = 0;
  double degrees = 0;          // from north, clockwise
};

class LocationFeed {
 public:
  LocationFeed() = default;
  ~LocationFeed() { stop(); }
  LocationFeed(const LocationFeed&) = delete;
  LocationFeed& operator=(const LocationFeed&) = delete;

  // Reports `fixesPerDelivery` fixes to `manager` every 1 / `deliveriesPerSecond` seconds, the
  // first report one interval from now. The fixes are evenly spaced in time, the first of them at
  // `course.from`. A start while reporting starts over with the new course and pace.
  void start(std::shared_ptr<location::LocationManager> manager, const LocationCourse& course,
             double deliveriesPerSecond, std::size_t fixesPerDelivery);
  void stop();

 private:
  void report();
  location::Coordinate positionAfter(double seconds) const;

  std::shared_ptr<location::LocationManager> manager_;
  LocationCourse course_;
  double fixSpacingSeconds_ = 0;
  std::size_t fixesPerDelivery_ = 1;
  std::uint64_t fixesMade_ = 0;  // since the start
  std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace orn::host
