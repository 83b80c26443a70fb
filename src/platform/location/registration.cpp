// The location classes exist from the moment the device layer is loaded, as the phone's frameworks
// do, so that code looking them up by name at load time finds them.

#include "platform/location/location.h"
#include "platform/location/location_manager.h"

namespace orn::location {
namespace {

[[maybe_unused]] const bool registeredAtLoad = [] {
  locationClass();
  locationManagerClass();
  return true;
}();

}  // namespace
}  // namespace orn::location
