/*
 * Exposes a stored position fix to message senders as the runtime class CLLocation. Each method
 * function goes through fixOf to get from the receiver to its fix and returns one field.
 * Location::create ties a C++ object to the class, which is registered on first use.
 */
#include "platform/location/location.h"

#include "platform/runtime/message.h"

namespace orn::location {

namespace {

using runtime::Object;
using runtime::SEL;

// The cast also yields null for a null receiver. The call below must not return, as the next line
// dereferences the pointer.
const LocationFix& fixOf(Object* self, SEL cmd) {
  auto* location = dynamic_cast<Location*>(self);
  if (location == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return location->fix();
}

Coordinate coordinate(Object* self, SEL cmd) { return fixOf(self, cmd).coordinate; }
double altitude(Object* self, SEL cmd) { return fixOf(self, cmd).altitude; }
double horizontalAccuracy(Object* self, SEL cmd) { return fixOf(self, cmd).horizontalAccuracy; }
double speed(Object* self, SEL cmd) { return fixOf(self, cmd).speed; }
double course(Object* self, SEL cmd) { return fixOf(self, cmd).course; }

}  // namespace

runtime::Class* locationClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("CLLocation", runtime::rootClass(), runtime::platformImagePath());
    // An encoding must agree with its function's signature: here a struct of two doubles is
    // returned, with the receiver at offset 0 and the selector at 8, 16 argument bytes in all.
    registered->addMethod("coordinate", &coordinate, "{CLLocationCoordinate2D=dd}16@0:8");
    registered->addMethod("altitude", &altitude, "d16@0:8");
    registered->addMethod("horizontalAccuracy", &horizontalAccuracy, "d16@0:8");
    registered->addMethod("speed", &speed, "d16@0:8");
    registered->addMethod("course", &course, "d16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<Location> Location::create(const LocationFix& fix) {
  return runtime::make<Location>(locationClass(), fix);
}

}  // namespace orn::location
