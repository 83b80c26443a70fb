/*
 * Drives location managers through message sends, as an application would, and checks what reaches
 * their delegates. A report accepted by deliverLocations is queued for one delivery thread shared
 * by the managers, which later calls the delegate. The tests therefore wait for deliveries, or run
 * the virtual main loop, before they look at results. Two delegate classes are registered with the
 * runtime: one records what it receives, the other blocks the delivery thread to fix the order of
 * events. The remaining tests cover the manager's settings and the getters of a single fix.
 */
#include "platform/location/location_manager.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/foundation/array.h"
#include "platform/foundation/value.h"
#include "platform/location/location.h"
#include "platform/runtime/runtime.h"

namespace orn::location {
namespace {

using runtime::Id;
using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// A location delegate that notes each delivery: the manager, the accuracies of the fixes in order,
// and the thread it ran on.
class RecordingDelegate final : public Object {
 public:
  using Object::Object;

  struct Delivery {
    // Compared by address to identify the sender; the record does not own it.
    Object* manager;
    std::vector<double> accuracies;
    std::thread::id thread;
  };

  // Returns a copy made under the lock, so the test can go through it while the delivery thread
  // may still append.
  std::vector<Delivery> deliveries() const {
    std::lock_guard lock(mutex);
    return delivered;
  }

  // Guards `delivered`, which the delivery thread writes and the test thread reads. Mutable so
  // that the const reader can lock it.
  mutable std::mutex mutex;
  std::vector<Delivery> delivered;
};

// The method body behind the delegate's selector. It runs on the delivery thread and builds the
// whole record before taking the lock, so no message is sent while the lock is held.
void didUpdateLocations(Object* self, SEL, Object* manager, Object* locations) {
  RecordingDelegate::Delivery delivery{manager, {}, std::this_thread::get_id()};
  const auto* list = foundation::valueAs<foundation::Array>(locations);
  // On failure this returns from the callback and not from the test; the missing delivery then
  // shows up in the test's own checks.
  ASSERT_NE(list, nullptr);
  for (const Id& location : list->elements()) {
    delivery.accuracies.push_back(send<double()>(location.get(), sel("horizontalAccuracy")));
  }
  auto& delegate = dynamic_cast<RecordingDelegate&>(*self);
  std::lock_guard lock(delegate.mutex);
  delegate.delivered.push_back(std::move(delivery));
}

// Registers the class on the first call and returns the same class afterwards, since the static
// initializer runs once per process however many fixtures ask.
runtime::Class* recordingDelegateClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::registerClass("TestLocationDelegate", runtime::rootClass(), "/test/Test.app/Test");
    registered->addMethod("locationManager:didUpdateLocations:", &didUpdateLocations, "v32@0:8@16@24");
    return registered;
  }();
  return cls;
}

// The fixes share one position, so the accuracy serves as the tag by which a test recognises each
// of them.
std::shared_ptr<Location> fixWithAccuracy(double accuracy) {
  return Location::create({.coordinate = {21.03, 105.85}, .horizontalAccuracy = accuracy, .timestamp = 1.7e9});
}

class LocationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    // The manager and the delegate are built by the member initializers below, which run before
    // SetUp.
    send<void(Object*)>(manager.get(), sel("setDelegate:"), delegate.get());
  }
  void TearDown() override {
    // Waits first, so that no delivery is still using the delegate or the queue when the one is
    // destroyed and the other reset.
    LocationManager::waitForDeliveries();
    dispatch::resetForTesting();
  }

  std::shared_ptr<LocationManager> manager = LocationManager::create();
  std::shared_ptr<RecordingDelegate> delegate = runtime::make<RecordingDelegate>(recordingDelegateClass());
};

TEST_F(LocationManagerTest, DeliveriesReachTheDelegateInOrderOnTheDeliveryThread) {
  send<void()>(manager.get(), sel("startUpdatingLocation"));
  // Two fixes in one report must arrive as one callback with two elements, {5, 8}, and not as two
  // callbacks.
  ASSERT_TRUE(manager->deliverLocations({fixWithAccuracy(5), fixWithAccuracy(8)}));
  // Kept in a variable so that the `location` getter can be compared with this very object.
  auto last = fixWithAccuracy(3);
  ASSERT_TRUE(manager->deliverLocations({last}));
  LocationManager::waitForDeliveries();

  const auto deliveries = delegate->deliveries();
  ASSERT_EQ(deliveries.size(), 2U);
  EXPECT_EQ(deliveries[0].accuracies, (std::vector<double>{5, 8}));
  EXPECT_EQ(deliveries[1].accuracies, (std::vector<double>{3}));
  for (const auto& delivery : deliveries) {
    EXPECT_EQ(delivery.manager, manager.get());
    EXPECT_EQ(delivery.thread, LocationManager::deliveryThreadId());
    EXPECT_NE(delivery.thread, std::this_thread::get_id());
  }
  // Objects returned by a getter may be autoreleased; the scope gives them a pool to be released
  // from when it ends.
  runtime::AutoreleaseScope scope;
  EXPECT_EQ(send<Object*()>(manager.get(), sel("location")), last.get());
}

TEST_F(LocationManagerTest, TheVirtualMainLoopWaitsForPendingDeliveries) {
  send<void()>(manager.get(), sel("startUpdatingLocation"));
  ASSERT_TRUE(manager->deliverLocations({fixWithAccuracy(5)}));
  // There is deliberately no waitForDeliveries here: the loop must not report itself idle while a
  // report is still on its way to the delegate.
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_EQ(delegate->deliveries().size(), 1U);
}

// A delegate that holds the delivery thread until it is released, so that a test can act while a
// report waits for its turn.
class GateDelegate final : public Object {
 public:
  using Object::Object;
  // Set once per delivery, and a promise can be set a single time, so a gate can take one
  // delivery.
  std::promise<void> entered;
  // Filled in by the test before the gate is installed; the test keeps the matching promise.
  std::shared_future<void> open;
};

// Announces that the delivery thread has arrived, then blocks it. Destroying an unfulfilled
// promise also makes the future ready, so wait() returns even if the test ends early.
void waitAtGate(Object* self, SEL, Object*, Object*) {
  auto& gate = dynamic_cast<GateDelegate&>(*self);
  gate.entered.set_value();
  gate.open.wait();
}

runtime::Class* gateDelegateClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::registerClass("TestGateLocationDelegate", runtime::rootClass(), "/test/Test.app/Test");
    registered->addMethod("locationManager:didUpdateLocations:", &waitAtGate, "v32@0:8@16@24");
    return registered;
  }();
  return cls;
}

TEST_F(LocationManagerTest, NothingIsDeliveredWhileUpdatingIsStopped) {
  EXPECT_FALSE(manager->deliverLocations({fixWithAccuracy(5)})) << "never started";
  send<void()>(manager.get(), sel("startUpdatingLocation"));
  EXPECT_FALSE(manager->deliverLocations({})) << "an empty report";

  auto gate = runtime::make<GateDelegate>(gateDelegateClass());
  std::promise<void> release;
  gate->open = release.get_future().share();
  // A second manager occupies the shared delivery thread, so a report to the first one has to
  // queue.
  auto busyManager = LocationManager::create();
  send<void(Object*)>(busyManager.get(), sel("setDelegate:"), gate.get());
  send<void()>(busyManager.get(), sel("startUpdatingLocation"));
  ASSERT_TRUE(busyManager->deliverLocations({fixWithAccuracy(1)}));
  // From here on the delivery thread is known to be inside the gate, so the next report can't be
  // delivered before the stop.
  gate->entered.get_future().wait();

  // True means accepted, not delivered. Whether updating is on is checked again when the report's
  // turn comes.
  ASSERT_TRUE(manager->deliverLocations({fixWithAccuracy(5)}));  // waits behind the gate
  send<void()>(manager.get(), sel("stopUpdatingLocation"));
  // Must come before waitForDeliveries, which would otherwise wait for a thread that is itself
  // waiting for the gate.
  release.set_value();
  LocationManager::waitForDeliveries();
  EXPECT_TRUE(delegate->deliveries().empty()) << "stopped before its turn came";
  EXPECT_FALSE(manager->deliverLocations({fixWithAccuracy(5)}));
  runtime::AutoreleaseScope scope;
  // The dropped report must not have become the last known location either.
  EXPECT_EQ(send<Object*()>(manager.get(), sel("location")), nullptr);
}

TEST_F(LocationManagerTest, TheDelegateIsHeldWeakly) {
  send<void()>(manager.get(), sel("startUpdatingLocation"));
  runtime::WeakId delegateWeak = delegate;
  // Gives up the test's strong reference. Had the manager retained its delegate, the weak
  // reference would not expire.
  delegate.reset();
  EXPECT_TRUE(delegateWeak.expired());
  {
    runtime::AutoreleaseScope scope;
    // The getter answers null once the delegate is gone, not a dangling pointer.
    EXPECT_EQ(send<Object*()>(manager.get(), sel("delegate")), nullptr);
  }
  ASSERT_TRUE(manager->deliverLocations({fixWithAccuracy(5)}));
  LocationManager::waitForDeliveries();
  EXPECT_NE(manager->lastLocation(), nullptr) << "the fix is kept even with nobody to tell";
}

// A boolean property named by its two selectors, with the value a new manager must report.
struct FlagCase {
  const char* getter;
  const char* setter;
  bool initially;
};

TEST_F(LocationManagerTest, SettingsStartAtThePhonesDefaultsAndFollowTheirSetters) {
  for (const FlagCase& flag :
       {FlagCase{"allowsBackgroundLocationUpdates", "setAllowsBackgroundLocationUpdates:", false},
        FlagCase{"pausesLocationUpdatesAutomatically", "setPausesLocationUpdatesAutomatically:", true}}) {
    SCOPED_TRACE(flag.getter);
    EXPECT_EQ(send<bool()>(manager.get(), sel(flag.getter)), flag.initially);
    // Writes the opposite of the default first, since a setter that did nothing would pass if
    // given the default. The first flag goes false, true, false and the second true, false, true.
    send<void(bool)>(manager.get(), sel(flag.setter), !flag.initially);
    EXPECT_EQ(send<bool()>(manager.get(), sel(flag.getter)), !flag.initially);
    send<void(bool)>(manager.get(), sel(flag.setter), flag.initially);
    EXPECT_EQ(send<bool()>(manager.get(), sel(flag.getter)), flag.initially);
  }
}

TEST(Location, GettersReportTheFix) {
  // Each field gets a different value, so a getter that read the wrong field would fail.
  auto location = Location::create(
      {.coordinate = {21.03, 105.85}, .altitude = 12, .horizontalAccuracy = 4, .speed = 13.5, .course = 270});
  // A structure returned by value through a message send, unlike the scalar getters below.
  const Coordinate coordinate = send<Coordinate()>(location.get(), sel("coordinate"));
  EXPECT_EQ(coordinate.latitude, 21.03);
  EXPECT_EQ(coordinate.longitude, 105.85);
  EXPECT_EQ(send<double()>(location.get(), sel("altitude")), 12);
  EXPECT_EQ(send<double()>(location.get(), sel("horizontalAccuracy")), 4);
  EXPECT_EQ(send<double()>(location.get(), sel("speed")), 13.5);
  EXPECT_EQ(send<double()>(location.get(), sel("course")), 270);
}

}  // namespace
}  // namespace orn::location
