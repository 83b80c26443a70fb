#pragma once
// CLLocationManager: the host's handle on the location service.
//
// Runtime class CLLocationManager (superclass NSObject), methods:
//   delegate                                 "@16@0:8"
//   setDelegate:                             "v24@0:8@16"   (held weakly)
//   startUpdatingLocation                    "v16@0:8"
//   stopUpdatingLocation                     "v16@0:8"
//   allowsBackgroundLocationUpdates          "B16@0:8"      (false until set)
//   setAllowsBackgroundLocationUpdates:      "v20@0:8B16"
//   pausesLocationUpdatesAutomatically       "B16@0:8"      (true until set)
//   setPausesLocationUpdatesAutomatically:   "v20@0:8B16"
//   location                                 "@16@0:8"      (the last fix delivered, or null)
//
// The simulated device reports fixes with deliverLocations. While the manager is updating, each
// report reaches the delegate's
//   locationManager:didUpdateLocations:      "v32@0:8@16@24"   (the manager, an NSArray of CLLocation)
// through the runtime, on the location service's delivery thread, in the order reported. A report
// made while updating is stopped, or that finds updating stopped by the time it is delivered, is
// dropped, as the service stops reporting. Safe from any thread.

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/location/location.h"
#include "platform/runtime/object.h"

namespace orn::location {

runtime::Class* locationManagerClass();

class LocationManager : public runtime::Object {
 public:
  static std::shared_ptr<LocationManager> create();

  explicit LocationManager(runtime::Class* cls) noexcept : Object(cls) {}

  runtime::Id delegate() const;
  void setDelegate(runtime::WeakId delegate);
  bool isUpdating() const;
  void startUpdating();
  void stopUpdating();
  bool allowsBackgroundUpdates() const;
  void setAllowsBackgroundUpdates(bool allows);
  bool pausesAutomatically() const;
  void setPausesAutomatically(bool pauses);
  std::shared_ptr<Location> lastLocation() const;

  // The device reports fixes, oldest first. False, with nothing queued, when the manager is not
  // updating or the list is empty.
  bool deliverLocations(std::vector<std::shared_ptr<Location>> locations);

  // Blocks until every report queued so far has been delivered or dropped. Not from the delivery
  // thread itself.
  static void waitForDeliveries();
  static std::thread::id deliveryThreadId();

 private:
  void deliver(const std::vector<std::shared_ptr<Location>>& locations);

  mutable std::mutex mutex_;
  runtime::WeakId delegate_;
  bool updating_ = false;
  bool allowsBackgroundUpdates_ = false;
  bool pausesAutomatically_ = true;
  std::shared_ptr<Location> lastLocation_;
};

}  // namespace orn::location
