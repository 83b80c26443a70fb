/*
 * Implements the CLLocationManager class: functions at the top translate messages into calls on
 * the C++ object, whose settings sit behind one mutex. A batch of fixes enters through
 * deliverLocations, is queued to the delivery thread and arrives in deliver, which records the
 * latest fix and messages the delegate. The updating flag is tested at both ends, so stopping also
 * silences batches that are queued but not yet run.
 */
#include "platform/location/location_manager.h"

#include <utility>

#include "platform/foundation/array.h"
#include "platform/location/delivery_thread.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/message.h"

namespace orn::location {

namespace {

using runtime::Object;
using runtime::SEL;

// Guards the method functions against a receiver that is not a LocationManager; the throwing call
// must not return, since the pointer is dereferenced next.
LocationManager& managerOf(Object* self, SEL cmd) {
  auto* manager = dynamic_cast<LocationManager*>(self);
  if (manager == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *manager;
}

// Weakly held: returned autoreleased so that it outlives the call.
Object* delegate(Object* self, SEL cmd) { return runtime::autorelease(managerOf(self, cmd).delegate()); }

void setDelegate(Object* self, SEL cmd, Object* delegate) {
  // A null delegate is stored as an empty weak reference, which clears the previous one.
  managerOf(self, cmd).setDelegate(delegate ? delegate->weak() : runtime::WeakId{});
}

void startUpdatingLocation(Object* self, SEL cmd) { managerOf(self, cmd).startUpdating(); }
void stopUpdatingLocation(Object* self, SEL cmd) { managerOf(self, cmd).stopUpdating(); }

bool allowsBackgroundLocationUpdates(Object* self, SEL cmd) { return managerOf(self, cmd).allowsBackgroundUpdates(); }
void setAllowsBackgroundLocationUpdates(Object* self, SEL cmd, bool allows) {
  managerOf(self, cmd).setAllowsBackgroundUpdates(allows);
}

bool pausesLocationUpdatesAutomatically(Object* self, SEL cmd) { return managerOf(self, cmd).pausesAutomatically(); }
void setPausesLocationUpdatesAutomatically(Object* self, SEL cmd, bool pauses) {
  managerOf(self, cmd).setPausesAutomatically(pauses);
}

Object* lastLocation(Object* self, SEL cmd) { return runtime::autorelease(managerOf(self, cmd).lastLocation()); }

}  // namespace

// The static initialiser runs once, even when several threads ask first at the same time, so the
// methods are added a single time by this function.
runtime::Class* locationManagerClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("CLLocationManager", runtime::rootClass(), runtime::platformImagePath());
    registered->addMethod("delegate", &delegate, "@16@0:8");
    registered->addMethod("setDelegate:", &setDelegate, "v24@0:8@16");
    registered->addMethod("startUpdatingLocation", &startUpdatingLocation, "v16@0:8");
    registered->addMethod("stopUpdatingLocation", &stopUpdatingLocation, "v16@0:8");
    registered->addMethod("allowsBackgroundLocationUpdates", &allowsBackgroundLocationUpdates, "B16@0:8");
    // The argument bytes add up to 20: receiver 8, selector 8 and a 4-byte slot for the bool at
    // offset 16.
    registered->addMethod("setAllowsBackgroundLocationUpdates:", &setAllowsBackgroundLocationUpdates, "v20@0:8B16");
    registered->addMethod("pausesLocationUpdatesAutomatically", &pausesLocationUpdatesAutomatically, "B16@0:8");
    registered->addMethod("setPausesLocationUpdatesAutomatically:", &setPausesLocationUpdatesAutomatically,
                          "v20@0:8B16");
    registered->addMethod("location", &lastLocation, "@16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<LocationManager> LocationManager::create() {
  return runtime::make<LocationManager>(locationManagerClass());
}

// Returns a strong reference, or an empty one if the delegate is gone, so the object can't vanish
// while the caller uses it.
runtime::Id LocationManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void LocationManager::setDelegate(runtime::WeakId delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

bool LocationManager::isUpdating() const {
  std::lock_guard lock(mutex_);
  return updating_;
}

// Only opens the gate: fixes refused while updating was off were not kept and are not replayed.
void LocationManager::startUpdating() {
  std::lock_guard lock(mutex_);
  updating_ = true;
}

void LocationManager::stopUpdating() {
  std::lock_guard lock(mutex_);
  updating_ = false;
}

// Stored and read back only; neither deliverLocations nor deliver takes it into account.
bool LocationManager::allowsBackgroundUpdates() const {
  std::lock_guard lock(mutex_);
  return allowsBackgroundUpdates_;
}

void LocationManager::setAllowsBackgroundUpdates(bool allows) {
  std::lock_guard lock(mutex_);
  allowsBackgroundUpdates_ = allows;
}

// Like the background setting, this has no influence on whether a batch is delivered.
bool LocationManager::pausesAutomatically() const {
  std::lock_guard lock(mutex_);
  return pausesAutomatically_;
}

void LocationManager::setPausesAutomatically(bool pauses) {
  std::lock_guard lock(mutex_);
  pausesAutomatically_ = pauses;
}

// Changes when a batch is delivered, not when it is posted, so a fix still in the queue is not
// visible here.
std::shared_ptr<Location> LocationManager::lastLocation() const {
  std::lock_guard lock(mutex_);
  return lastLocation_;
}

// True means the batch was queued, not that a delegate received it: the manager may be stopped or
// released before its turn.
bool LocationManager::deliverLocations(std::vector<std::shared_ptr<Location>> locations) {
  // Refusing an empty batch here is what lets deliver take the last element unchecked.
  if (locations.empty() || !isUpdating()) return false;
  // A manager released before its turn delivers nothing, as the service forgets it.
  detail::postDelivery([weakSelf = weak(), locations = std::move(locations)] {
    // The strong reference lasts through the delivery. If the other owners let go meanwhile, the
    // manager is destroyed on the delivery thread.
    if (auto self = std::static_pointer_cast<LocationManager>(weakSelf.lock())) self->deliver(locations);
  });
  return true;
}

void LocationManager::deliver(const std::vector<std::shared_ptr<Location>>& locations) {
  runtime::Id listener;
  {
    std::lock_guard lock(mutex_);
    // Looks at the flag as it is now: a manager stopped and started again since the post still
    // delivers the batch.
    if (!updating_) return;
    // The last element counts as the newest fix, and it is recorded even when no delegate can
    // receive the batch.
    lastLocation_ = locations.back();
    listener = delegate_.lock();
  }
  const SEL didUpdate = runtime::sel("locationManager:didUpdateLocations:");
  // A delegate without this method is skipped, not sent a message it can't handle.
  if (!runtime::respondsTo(listener.get(), didUpdate)) return;
  auto list = runtime::make<foundation::Array>(std::vector<runtime::Id>(locations.begin(), locations.end()));
  // Both `listener` and `list` are strong references held in this scope, so the raw pointers stay
  // valid during the call.
  runtime::send<void(Object*, Object*)>(listener.get(), didUpdate, this, list.get());
}

// Waits for the batches of every manager, since they share one delivery thread.
void LocationManager::waitForDeliveries() { detail::waitForDeliveries(); }

std::thread::id LocationManager::deliveryThreadId() { return detail::deliveryThreadId(); }

}  // namespace orn::location
