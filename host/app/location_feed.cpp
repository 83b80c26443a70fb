/*
 * Turns a straight course into timed fixes: a repeating timer calls report, which places each fix
 * by a running count and hands the batch to the manager. Position follows the count and not the
 * clock, so a late report makes no jump along the course, while the timestamps are taken from wall
 * time.
 */
#include "app/location_feed.h"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/dispatch/clock.h"

namespace orn::host {
namespace {

constexpr double kEarthRadiusMetres = 6'371'000;
constexpr double kHorizontalAccuracyMetres = 5;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }
double degrees(double radians) { return radians * 180 / std::numbers::pi; }

}  // namespace

void LocationFeed::start(std::shared_ptr<location::LocationManager> manager, const LocationCourse& course,
                         double deliveriesPerSecond, std::size_t fixesPerDelivery) {
  stop();
  manager_ = std::move(manager);
  course_ = course;
  fixesPerDelivery_ = fixesPerDelivery;
  // Both factors must be above zero. 2 deliveries a second of 5 fixes each give 1 / 10, a fix
  // every 0.1 s.
  fixSpacingSeconds_ = 1.0 / (deliveriesPerSecond * static_cast<double>(fixesPerDelivery));
  fixesMade_ = 0;
  timer_ = dispatch::scheduleRepeatingTimer(1.0 / deliveriesPerSecond, 0, [this] { report(); });
}

void LocationFeed::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  manager_.reset();
}

// Short distances on a sphere: enough for a drive's straight course (a course from a pole keeps
// its longitude).
location::Coordinate LocationFeed::positionAfter(double seconds) const {
  const double distance = course_.metresPerSecond * seconds;
  const double heading = radians(course_.degrees);
  const double north = distance * std::cos(heading);
  const double parallelRadius = kEarthRadiusMetres * std::cos(radians(course_.from.latitude));
  // Metres east become radians of longitude by the radius of the parallel: at latitude 60 that is
  // half the earth's, so the same distance spans twice the degrees. Near a pole it approaches
  // zero, hence the guard on the division.
  const double east = parallelRadius > 1 ? distance * std::sin(heading) / parallelRadius : 0;
  return {course_.from.latitude + degrees(north / kEarthRadiusMetres), course_.from.longitude + degrees(east)};
}

void LocationFeed::report() {
  const double now = dispatch::wallSeconds();
  std::vector<std::shared_ptr<location::Location>> fixes;
  for (std::size_t index = 0; index < fixesPerDelivery_; ++index, ++fixesMade_) {
    // The last fix is dated now and the others back from it: 5 fixes 0.1 s apart have ages 0.4,
    // 0.3, 0.2, 0.1 and 0.
    const double age = static_cast<double>(fixesPerDelivery_ - 1 - index) * fixSpacingSeconds_;
    fixes.push_back(location::Location::create({positionAfter(static_cast<double>(fixesMade_) * fixSpacingSeconds_), 0,
                                                kHorizontalAccuracyMetres, course_.metresPerSecond, course_.degrees,
                                                now - age}));
  }
  manager_->deliverLocations(std::move(fixes));
}

}  // namespace orn::host
