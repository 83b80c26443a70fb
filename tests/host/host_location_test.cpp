// The host's location engine and the device's fixes, in this process on the virtual clock: what the
// host asks of its location manager, seen through interceptions of the manager's methods as the
// probe sees them, and the deliveries that reach its engines.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/host_location.h"
#include "app/location_feed.h"
#include "app/runner_classes.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/array.h"
#include "platform/location/location.h"
#include "platform/location/location_manager.h"
#include "platform/runtime/runtime.h"

namespace orn::host::location_test {
namespace {

using runtime::Object;
using runtime::SEL;
using runtime::sel;

// Checks what the host asks of its location manager and which fixes reach its engines. Hooks on
// the manager's setters and on the engine's delivery method record into one shared Seen, then call
// the original. Requests are made from the test's thread and deliveries come on the service's
// thread, so Seen has a mutex and runFor waits for deliveries before a test reads the results. A
// test starts the host's updates first, since that makes the manager the feed needs, then starts
// the feed and runs the virtual clock.
struct Request {
  std::string selector;
  // Set for the two setters that take a bool, and empty for the other requests.
  std::optional<bool> flag;
  std::string delegateClass;  // for setDelegate:
};

struct Delivery {
  // The class of the object that received the fixes, which may be a subclass of the hooked engine.
  std::string delegateClass;
  std::vector<location::LocationFix> fixes;
  std::thread::id thread;
};

// What the interceptions saw, from any thread.
struct Seen {
  // Guards both lists. It is not recursive, so clear and selectors must not be called by a thread
  // that already holds it.
  std::mutex mutex;
  std::vector<Request> requests;
  std::vector<Delivery> deliveries;

  void clear() {
    std::lock_guard lock(mutex);
    requests.clear();
    deliveries.clear();
  }
  std::vector<std::string> selectors() {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const Request& request : requests) names.push_back(request.selector);
    return names;
  }
};

Seen seen;
runtime::IMP savedSetDelegate = nullptr;
runtime::IMP savedStart = nullptr;
runtime::IMP savedStop = nullptr;
runtime::IMP savedBackground = nullptr;
runtime::IMP savedPauses = nullptr;
runtime::IMP savedEngineDelivery = nullptr;

void note(SEL cmd, std::optional<bool> flag = std::nullopt, std::string delegateClass = {}) {
  std::lock_guard lock(seen.mutex);
  seen.requests.push_back({std::string(cmd->name()), flag, std::move(delegateClass)});
}

void observedSetDelegate(Object* self, SEL cmd, Object* delegate) {
  // The request is recorded before it is passed on, and a null delegate is written as "nil" to
  // tell it from the empty text of other requests.
  note(cmd, std::nullopt, delegate != nullptr ? std::string(runtime::className(delegate)) : "nil");
  runtime::callImp<void(Object*)>(savedSetDelegate, self, cmd, delegate);
}
void observedStart(Object* self, SEL cmd) {
  note(cmd);
  runtime::callImp<void()>(savedStart, self, cmd);
}
void observedStop(Object* self, SEL cmd) {
  note(cmd);
  runtime::callImp<void()>(savedStop, self, cmd);
}
void observedBackground(Object* self, SEL cmd, bool flag) {
  note(cmd, flag);
  runtime::callImp<void(bool)>(savedBackground, self, cmd, flag);
}
void observedPauses(Object* self, SEL cmd, bool flag) {
  note(cmd, flag);
  runtime::callImp<void(bool)>(savedPauses, self, cmd, flag);
}

// Replaces the engine's own delivery, as the probe does: the route engine reaches it through its
// call to the superclass's method.
void observedEngineDelivery(Object* self, SEL cmd, Object* manager, Object* locations) {
  // The class comes from the receiver, so a route engine that calls its superclass's method is
  // still recorded under its own name.
  Delivery delivery{std::string(runtime::className(self)), {}, std::this_thread::get_id()};
  for (const runtime::Id& element : foundation::valueAs<foundation::Array>(locations)->elements()) {
    // Fixes are copied out, so the record does not depend on how long the location objects live.
    // An element that is no Location makes the reference cast throw.
    delivery.fixes.push_back(dynamic_cast<const location::Location&>(*element).fix());
  }
  {
    // The inner block frees the lock before the original delivery runs, so the engine's work is
    // not done under it.
    std::lock_guard lock(seen.mutex);
    seen.deliveries.push_back(std::move(delivery));
  }
  runtime::callImp<void(Object*, Object*)>(savedEngineDelivery, self, cmd, manager, locations);
}

void interceptOnce() {
  // The classes are shared by the whole process, so the hooks are installed on the first call and
  // kept for later tests.
  static const bool installed = [] {
    runtime::Class* manager = location::locationManagerClass();
    return runtime::hookMessage(manager, sel("setDelegate:"), runtime::imp(&observedSetDelegate), &savedSetDelegate) &&
           runtime::hookMessage(manager, sel("startUpdatingLocation"), runtime::imp(&observedStart), &savedStart) &&
           runtime::hookMessage(manager, sel("stopUpdatingLocation"), runtime::imp(&observedStop), &savedStop) &&
           runtime::hookMessage(manager, sel("setAllowsBackgroundLocationUpdates:"), runtime::imp(&observedBackground),
                                &savedBackground) &&
           runtime::hookMessage(manager, sel("setPausesLocationUpdatesAutomatically:"), runtime::imp(&observedPauses),
                                &savedPauses) &&
           runtime::hookMessage(runnerClasses().locationEngines.engine, sel("locationManager:didUpdateLocations:"),
                                runtime::imp(&observedEngineDelivery), &savedEngineDelivery);
  }();
  ASSERT_TRUE(installed);
}

class HostLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    interceptOnce();
    seen.clear();
  }
  void TearDown() override {
    // The order matters: the feed stops making fixes, those under way are waited for, and then the
    // queues are reset. Otherwise a late delivery could reach the engine while the fixture is
    // being taken down.
    feed.stop();
    location::LocationManager::waitForDeliveries();
    dispatch::resetForTesting();
  }

  // Runs the main loop for `seconds` of device time, and lets the fixes reported by then arrive.
  static void runFor(double seconds) {
    ASSERT_TRUE(dispatch::runFor(seconds));
    // Running the clock does not by itself wait for the service's thread, so counts read without
    // this call could be too low.
    location::LocationManager::waitForDeliveries();
  }

  std::string delegateClass() {
    // The scope holds the getter's result long enough for its class name to be copied.
    runtime::AutoreleaseScope scope;
    Object* delegate = runtime::send<Object*()>(location.manager().get(), sel("delegate"));
    return delegate != nullptr ? std::string(runtime::className(delegate)) : "nil";
  }

  // Declared before the feed, and so destroyed after it.
  HostLocation location;
  LocationFeed feed;
};

// Used to turn degrees back into metres. With a tolerance of a millionth of a metre per step, it
// has to agree with the radius the feed works with.
constexpr double kEarthRadiusMetres = 6'371'000;

TEST_F(HostLocationTest, MakesItsManagerOnceWithItsEngineAsDelegateAndAsksThroughTheRuntime) {
  // No manager exists until the first start.
  EXPECT_EQ(location.manager(), nullptr);
  location.startUpdating(true, false);
  ASSERT_NE(location.manager(), nullptr);
  {
    // The lock lives in its own block because seen.selectors() further down takes the same mutex
    // and would otherwise deadlock.
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.requests.size(), 4U);
    // The delegate and both settings come before the start, so the manager is fully set up when
    // updates begin.
    EXPECT_EQ(seen.requests[0].selector, "setDelegate:");
    EXPECT_EQ(seen.requests[0].delegateClass, "HVLocationEngine.LocationEngine");
    EXPECT_EQ(seen.requests[1].selector, "setAllowsBackgroundLocationUpdates:");
    EXPECT_EQ(seen.requests[1].flag, true);
    EXPECT_EQ(seen.requests[2].selector, "setPausesLocationUpdatesAutomatically:");
    EXPECT_EQ(seen.requests[2].flag, false);
    EXPECT_EQ(seen.requests[3].selector, "startUpdatingLocation");
  }
  EXPECT_TRUE(location.manager()->allowsBackgroundUpdates());
  EXPECT_FALSE(location.manager()->pausesAutomatically());
  EXPECT_TRUE(location.isUpdating());

  const auto manager = location.manager();
  EXPECT_EQ(location.stopUpdating(), std::nullopt);
  // Empty options mean "leave as it is": neither setter is sent again, nor is the delegate, and
  // the list below gains just the stop and the second start.
  location.startUpdating(std::nullopt, std::nullopt);
  EXPECT_EQ(location.manager(), manager);
  EXPECT_EQ(seen.selectors(), (std::vector<std::string>{"setDelegate:", "setAllowsBackgroundLocationUpdates:",
                                                         "setPausesLocationUpdatesAutomatically:",
                                                         "startUpdatingLocation", "stopUpdatingLocation",
                                                         "startUpdatingLocation"}));

  const runtime::Class* engine = runnerClasses().locationEngines.engine;
  // The engine classes must belong to the same binary image as the host's other runner classes.
  EXPECT_EQ(engine->imagePath(), runnerClasses().pipFloatingManager->imagePath());
  EXPECT_EQ(runnerClasses().locationEngines.routeEngine->superclass(), engine);
}

TEST_F(HostLocationTest, WhatCannotBeDoneIsRefusedSayingWhy) {
  // Before the first start there is nothing to stop, replace or release. The refusals come from
  // the host itself, as no request reaches the manager.
  EXPECT_NE(location.stopUpdating(), std::nullopt);
  EXPECT_NE(location.replaceDelegate(HostLocation::Delegate::RouteEngine), std::nullopt);
  EXPECT_NE(location.releaseDelegate(), std::nullopt);
  EXPECT_TRUE(seen.selectors().empty());

  location.startUpdating(std::nullopt, std::nullopt);
  // The first stop and the first release succeed and their repeats are refused, so both depend on
  // the present state and not just on a manager being there.
  EXPECT_EQ(location.stopUpdating(), std::nullopt);
  EXPECT_NE(location.stopUpdating(), std::nullopt) << "not updating any more";
  EXPECT_EQ(location.releaseDelegate(), std::nullopt);
  EXPECT_NE(location.releaseDelegate(), std::nullopt) << "no delegate held any more";
}

TEST_F(HostLocationTest, FixesArriveOnTheServiceThreadAtTheirPaceAlongTheCourse) {
  location.startUpdating(std::nullopt, std::nullopt);
  // A position, then a speed of 12.5 m/s, then a course of 90 degrees, which is due east.
  const LocationCourse east{{21.003117, 105.820503}, 12.5, 90};
  // Two deliveries a second with three fixes each: 10 deliveries and 30 fixes in 5 s.
  feed.start(location.manager(), east, 2, 3);
  const double startedAt = dispatch::wallSeconds();
  runFor(5);

  // Held to the end of the test; the counts read below are atomics and do not need it.
  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.deliveries.size(), 10U);
  EXPECT_EQ(location.counts().deliveries.load(), 10U);
  EXPECT_EQ(location.counts().locations.load(), 30U);
  std::vector<location::LocationFix> fixes;
  for (const Delivery& delivery : seen.deliveries) {
    // The fixes must come on the service's own thread and not on the one that runs the main loop.
    EXPECT_EQ(delivery.thread, location::LocationManager::deliveryThreadId());
    EXPECT_NE(delivery.thread, std::this_thread::get_id());
    ASSERT_EQ(delivery.fixes.size(), 3U);
    // Joined into one list so that the step from one delivery to the next is checked like the
    // steps within a delivery.
    fixes.insert(fixes.end(), delivery.fixes.begin(), delivery.fixes.end());
  }
  // The first fix where the course begins, each later one a sixth of a second and 12.5 / 6 m east.
  EXPECT_EQ(fixes.front().coordinate.latitude, 21.003117);
  EXPECT_EQ(fixes.front().coordinate.longitude, 105.820503);
  // A degree of longitude shrinks with the cosine of the latitude: about 111,195 m at the equator
  // and 103,807 m here. A step of 12.5 / 6, or 2.083 m, is thus about 0.00002 degrees.
  const double metresPerDegree = kEarthRadiusMetres * std::cos(21.003117 * std::numbers::pi / 180) * std::numbers::pi / 180;
  for (std::size_t index = 1; index < fixes.size(); ++index) {
    // Heading due east leaves the latitude unchanged.
    EXPECT_NEAR(fixes[index].coordinate.latitude, 21.003117, 1e-9) << index;
    EXPECT_NEAR((fixes[index].coordinate.longitude - fixes[index - 1].coordinate.longitude) * metresPerDegree, 12.5 / 6,
                1e-6)
        << index;
    EXPECT_NEAR(fixes[index].timestamp - fixes[index - 1].timestamp, 1.0 / 6, 1e-6) << index;
    EXPECT_EQ(fixes[index].speed, 12.5);
    EXPECT_EQ(fixes[index].course, 90);
  }
  // The last fix of each delivery is the one just made.
  EXPECT_NEAR(fixes.back().timestamp - startedAt, 5.0, 1e-6);
}

TEST_F(HostLocationTest, NoFixesComeOnceTheHostStopsOrWhileTheDeviceSleeps) {
  location.startUpdating(std::nullopt, std::nullopt);
  // A standing device: with a speed of 0 the fixes still come, one a second.
  feed.start(location.manager(), {{10.776889, 106.700806}, 0, 0}, 1, 1);
  runFor(3);
  // The minute asleep is not made up for: after it the count is still the 3 from before.
  dispatch::sleepDevice(60);
  runFor(0.5);
  EXPECT_EQ(location.counts().deliveries.load(), 3U);
  ASSERT_EQ(location.stopUpdating(), std::nullopt);
  // The feed is still running here, so the unchanged count is due to the manager and not to a lack
  // of fixes.
  runFor(3);
  EXPECT_EQ(location.counts().deliveries.load(), 3U) << "the manager drops what comes while it does not update";
}

TEST_F(HostLocationTest, ARouteEngineMatchesEachDeliveryThenHandsItToTheEnginesOwn) {
  location.startUpdating(std::nullopt, std::nullopt);
  // Replaced while updating, with no new start, and before the feed begins, so all three
  // deliveries go to the route engine.
  ASSERT_EQ(location.replaceDelegate(HostLocation::Delegate::RouteEngine), std::nullopt);
  EXPECT_EQ(delegateClass(), "HVLocationEngine.RouteLocationEngine");
  feed.start(location.manager(), {{21.0, 105.8}, 10, 180}, 1, 2);
  runFor(3);

  EXPECT_EQ(location.counts().routeMatched.load(), 3U);
  // Equal counts show that a matched delivery is passed on once, neither lost nor doubled; two
  // fixes in each make the 6 locations.
  EXPECT_EQ(location.counts().deliveries.load(), 3U);
  EXPECT_EQ(location.counts().locations.load(), 6U);
  // Through the engine class's delivery as it stands now, replaced or not.
  std::lock_guard lock(seen.mutex);
  // The hook sits on the engine class alone, so these records exist because the route engine calls
  // its superclass's method.
  ASSERT_EQ(seen.deliveries.size(), 3U);
  for (const Delivery& delivery : seen.deliveries) EXPECT_EQ(delivery.delegateClass, "HVLocationEngine.RouteLocationEngine");
}

TEST_F(HostLocationTest, AReleasedDelegateLeavesTheFixesWithNoOneUntilANewOneComes) {
  location.startUpdating(std::nullopt, std::nullopt);
  feed.start(location.manager(), {{21.0, 105.8}, 10, 0}, 1, 1);
  runFor(2);
  // The feed and the updates go on; what ends is the host's hold on its engine.
  ASSERT_EQ(location.releaseDelegate(), std::nullopt);
  EXPECT_EQ(delegateClass(), "nil") << "the manager held its delegate weakly";
  runFor(3);
  EXPECT_EQ(location.counts().deliveries.load(), 2U);

  ASSERT_EQ(location.replaceDelegate(HostLocation::Delegate::Engine), std::nullopt);
  runFor(2);
  // Of the seven seconds, the first two and the last two count. The three in between are lost and
  // not delivered later to the new engine.
  EXPECT_EQ(location.counts().deliveries.load(), 4U);
  // Setting the delegate is the last request, so fixes resume without another start.
  EXPECT_EQ(seen.selectors().back(), "setDelegate:");
}

}  // namespace
}  // namespace orn::host::location_test
