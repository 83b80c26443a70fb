#pragma once
// The host's use of the location service. When location is first started the host makes its
// location engine (location_engine.h) and a location manager with the engine as its delegate.
// Everything it asks of the manager goes by message send, as the host's code does, so whoever
// intercepts the location manager sees each request and each new delegate. The manager holds its
// delegate weakly: the host holds the one it gave, and can replace it or let it go. Main thread.

#include <memory>
#include <optional>
#include <string>

#include "app/location_engine.h"
#include "platform/location/location_manager.h"
#include "platform/runtime/object.h"

namespace orn::host {

class HostLocation {
 public:
  enum class Delegate { Engine, RouteEngine };

  // Makes the manager and its engine on the first call; then sets background updates and
  // automatic pauses when given (setAllowsBackgroundLocationUpdates:,
  // setPausesLocationUpdatesAutomatically:), and asks for updates (startUpdatingLocation).
  void startUpdating(std::optional<bool> backgroundAllowed, std::optional<bool> pausesAutomatically);
  // stopUpdatingLocation. Why it could not (no updates running), or nothing.
  std::optional<std::string> stopUpdating();
  bool isUpdating() const noexcept { return updating_; }

  // Gives the manager a new delegate of that kind (setDelegate:) and releases the one it had. Why
  // it could not (no manager yet), or nothing.
  std::optional<std::string> replaceDelegate(Delegate kind);
  // Releases the delegate the host holds, without telling the manager. Why it could not (no
  // manager yet, or no delegate held), or nothing.
  std::optional<std::string> releaseDelegate();

  // Null before the first start.
  const std::shared_ptr<location::LocationManager>& manager() const noexcept { return manager_; }
  // What reached the engines' deliveries, from the location service's thread.
  const LocationEngine::Counts& counts() const noexcept { return *counts_; }

 private:
  const std::shared_ptr<LocationEngine::Counts> counts_ = std::make_shared<LocationEngine::Counts>();
  std::shared_ptr<location::LocationManager> manager_;
  runtime::Id delegate_;  // the only strong reference to the manager's delegate
  bool updating_ = false;
};

}  // namespace orn::host
