#pragma once
// CLLocation: one position fix as the location service reports it.
//
// Runtime class CLLocation (superclass NSObject), methods:
//   coordinate           "{CLLocationCoordinate2D=dd}16@0:8"
//   altitude             "d16@0:8"
//   horizontalAccuracy   "d16@0:8"   (metres; negative when the coordinate is invalid)
//   speed                "d16@0:8"   (metres per second; negative when unknown)
//   course               "d16@0:8"   (degrees from north; negative when unknown)
// The timestamp is read in C++ only: the device layer has no date class.
// Immutable, so safe from any thread.

#include <memory>

#include "platform/runtime/object.h"

namespace orn::location {

runtime::Class* locationClass();

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
};

struct LocationFix {
  Coordinate coordinate;
  double altitude = 0;
  double horizontalAccuracy = 0;
  double speed = -1;
  double course = -1;
  double timestamp = 0;  // wall-clock seconds since 1970
};

class Location : public runtime::Object {
 public:
  static std::shared_ptr<Location> create(const LocationFix& fix);

  Location(runtime::Class* cls, const LocationFix& fix) noexcept : Object(cls), fix_(fix) {}

  const LocationFix& fix() const noexcept { return fix_; }

 private:
  const LocationFix fix_;
};

}  // namespace orn::location
