// What the Runner does for the drive steps of the host's location engine: the host's requests to
// its location manager, and the device's fixes that follow them.

#include "app/drive_runner.h"

namespace orn::host {

std::optional<std::string> DriveRunner::perform(const StartLocation& step) {
  HostLocation& location = *host_.location;
  location.startUpdating(step.backgroundAllowed, step.pausesAutomatically);
  locationFeed_.start(location.manager(), {{step.latitude, step.longitude}, step.metresPerSecond, step.courseDegrees},
                      step.deliveriesPerSecond, step.fixesPerDelivery);
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const StopLocation&) {
  if (auto refused = host_.location->stopUpdating()) return refused;
  locationFeed_.stop();
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const ChangeLocationDelegate& step) {
  switch (step.delegate) {
    case ChangeLocationDelegate::Delegate::Engine: return host_.location->replaceDelegate(HostLocation::Delegate::Engine);
    case ChangeLocationDelegate::Delegate::Subclass:
      return host_.location->replaceDelegate(HostLocation::Delegate::RouteEngine);
    case ChangeLocationDelegate::Delegate::Released: return host_.location->releaseDelegate();
  }
  return std::nullopt;
}

}  // namespace orn::host
