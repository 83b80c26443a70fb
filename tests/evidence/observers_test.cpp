// The evidence observers as the host meets them, through the interception table: location
// requests and deliveries, display-sleep settings and image factories; and the car-connection and
// channel-sample evidence fed by the channel observers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "activation/interception_table.h"
#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence/runtime_evidence_state.h"
#include "evidence/value_description.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/foundation.h"
#include "platform/kernel/callstack.h"
#include "platform/kernel/loader.h"
#include "platform/kernel/overrides.h"
#include "platform/location/location_manager.h"
#include "platform/media/player.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/application.h"
#include "platform/ui/image.h"

namespace orn::evidence::testing {
namespace {

using nlohmann::ordered_json;
using runtime::Id;
using runtime::Object;
using runtime::SEL;

Id text(std::string_view value) { return runtime::make<foundation::String>(value); }
Id boolean(bool value) { return foundation::Number::boolean(value); }
Id number(double value) { return foundation::Number::of(value); }
// Kept apart from number() so that the value reaches Number::of as a whole number and not as a
// double; the connection cases treat integer(1) and number(2.5) differently.
Id integer(long long value) { return foundation::Number::of(value); }
Id array(std::vector<Id> elements) { return runtime::make<foundation::Array>(std::move(elements)); }
// Keeps the entries in the order given and turns each key into a String object. Calls may be
// nested, as in the NestedStatus case, because the inner dictionary is already an Id by the time
// the outer one is built.
Id dictionary(std::initializer_list<std::pair<std::string_view, Id>> entries) {
  std::vector<foundation::Dictionary::Entry> made;
  for (const auto& [key, value] : entries) made.emplace_back(text(key), value);
  return runtime::make<foundation::Dictionary>(std::move(made));
}

// Counts pieces, not bytes: a two-byte character taken 80 times gives 160 bytes. A count of zero
// or less gives an empty string.
std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int count = 0; count < times; ++count) text += piece;
  return text;
}

// Takes a fresh copy of the stored events at each call, so a test calls it again to see events
// written later. A kind with no events gives an empty array, which lets a test expect a size of 0
// without a missing-key error.
ordered_json eventsOf(const char* kind) { return storedEvidence()["eventsByKind"].value(kind, ordered_json::array()); }

// Counts the deliveries the host's own delegate code receives, per class.
std::atomic<int> baseDeliveries{0};
// Both counters last for the whole process, so a test that compares them sets them to 0 first,
// after its managers are set up and before its own deliveries.
std::atomic<int> subclassDeliveries{0};

void baseDelivery(Object*, SEL, Object*, Object*) { ++baseDeliveries; }

// A subclass's delivery that calls its superclass's, as a host's subclass may.
void subclassDelivery(Object* self, SEL cmd, Object* manager, Object* locations) {
  ++subclassDeliveries;
  // The search starts at the superclass of the object's own class, which finds the base delivery
  // when the object is a direct instance of the overriding class, as it is in the test below. An
  // instance of a further subclass that inherits this function would find this same function again
  // and recurse without end.
  runtime::callImp<void(Object*, Object*)>(self->isa()->superclass()->lookup(cmd), self, cmd, manager, locations);
}

using Delivery = void (*)(Object*, SEL, Object*, Object*);

// Classes stay registered for the life of the process, so a name that is already taken gives back
// the class made before, and the superclass and delivery passed now are ignored. Tests that need
// another superclass or delivery must therefore use another name. A null delivery leaves the class
// without a method of its own, so it inherits its superclass's.
runtime::Class* delegateClass(std::string_view name, runtime::Class* superclass, Delivery delivery) {
  if (runtime::Class* existing = runtime::lookUpClass(name)) return existing;
  runtime::Class* cls = runtime::registerClass(name, superclass, "/test/Runner.app/Runner");
  // The encoding says void return, then self, the selector and two objects at offsets 0, 8, 16 and
  // 24 of a 32-byte frame. The observers look at this string: the same function registered with a
  // "B" return is not hooked, as ADeliveryOfAnotherShapeIsNotObserved checks.
  if (delivery != nullptr) cls->addMethod("locationManager:didUpdateLocations:", delivery, "v32@0:8@16@24");
  return cls;
}

// Gives each test a reset clock and queue, the interception table and a newly started evidence
// run. Events, counts and object IDs begin afresh with the run, which is why tests can expect
// exact numbers such as a manager ID of 1. Registered and hooked classes are not undone between
// tests.
class EvidenceObservers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is reset before the run starts, so elapsed times count from a known moment; the
    // wire test relies on this when it expects 2.0 after advancing by 2 seconds.
    dispatch::resetForTesting();
    // Called before each test although hooks outlast a test, so installing has to work when the
    // table is already in place.
    activation::installInterceptionTable();
    ORNEvidenceStart(900);
  }
  void TearDown() override {
    // Deliveries are drained first, so that none is still under way when the run stops and the
    // queue is reset beneath it.
    location::LocationManager::waitForDeliveries();
    ORNEvidenceStop();
    ui::clearImagesForTesting();
    dispatch::resetForTesting();
  }

  // Sends messages instead of calling the C++ methods, because the interception table acts on
  // messages. The start sent here already leaves one "gps" event, which tests have to count. The
  // delegate comes as a bare pointer, so each caller holds its Id for the rest of the test.
  static std::shared_ptr<location::LocationManager> manager(Object* delegate) {
    auto made = location::LocationManager::create();
    runtime::send<void(Object*)>(made.get(), runtime::sel("setDelegate:"), delegate);
    runtime::send<void()>(made.get(), runtime::sel("startUpdatingLocation"));
    return made;
  }

  // Returns after the delegate has been called, so counters can be compared on the next line. The
  // assertion inside ends this helper, not the test that called it.
  static void deliver(location::LocationManager& to, std::size_t count) {
    std::vector<std::shared_ptr<location::Location>> fixes;
    for (std::size_t index = 0; index < count; ++index) {
      // All fixes share one coordinate. Its leading digits, 21.0285 and 105.854, are what the
      // delivery test searches the stored evidence for, so a change here must be made there too.
      fixes.push_back(location::Location::create({.coordinate = {21.0285117, 105.8541679}}));
    }
    ASSERT_TRUE(to.deliverLocations(std::move(fixes)));
    location::LocationManager::waitForDeliveries();
  }
};

TEST_F(EvidenceObservers, LocationRequestsAreRecordedEveryTimeWithTheManagersSettings) {
  const Id delegate = runtime::make<Object>(delegateClass("HVLocationEngine.RequestsDelegate", runtime::rootClass(), &baseDelivery));
  const auto made = manager(delegate.get());
  // The second identical request. With the one manager() sent and the setter below, three events
  // are expected, in that order.
  runtime::send<void()>(made.get(), runtime::sel("startUpdatingLocation"));
  runtime::send<void(bool)>(made.get(), runtime::sel("setAllowsBackgroundLocationUpdates:"), true);
  const ordered_json gps = eventsOf("gps");
  ASSERT_EQ(gps.size(), 3U);
  EXPECT_EQ(gps[0]["event"], "startUpdatingLocation");
  EXPECT_EQ(gps[1]["event"], "startUpdatingLocation") << "requests are not deduplicated";
  const ordered_json& setter = gps[2];
  EXPECT_EQ(setter["event"], "setAllowsBackgroundLocationUpdates");
  EXPECT_EQ(setter["managerID"], 1U);
  EXPECT_EQ(setter["class"], "CLLocationManager");
  EXPECT_EQ(setter["delegateClass"], "HVLocationEngine.RequestsDelegate");
  EXPECT_EQ(setter["backgroundAllowed"], false) << "read before the setter runs";
  EXPECT_EQ(setter["pausesAutomatically"], true);
  EXPECT_EQ(setter["setterArgument"], true);
  EXPECT_EQ(setter["basis"], "call-observed-before-original; not proof GPS is running");
  // The stack here is the real one, so only the limit of four and the absence of the probe's own
  // image can be checked; CallerImageNames checks exact names on fixed stacks.
  EXPECT_LE(setter["callerImages"].size(), 4U);
  for (const ordered_json& image : setter["callerImages"]) EXPECT_EQ(image.get<std::string>().find("Orrindel"), std::string::npos);
  // The key belongs to setter calls; a plain request leaves it out instead of writing null.
  EXPECT_FALSE(gps[0].contains("setterArgument"));
}

// One stack and the names it should yield. An entry with no value is an address outside any image,
// while an empty string is an image whose path is empty; both must be passed over.
struct CallerStackCase {
  const char* name;
  std::vector<std::optional<std::string>> imagePaths;  // innermost first; none: no image holds it
  std::vector<std::string> expected;
};

class CallerImageNames : public EvidenceObservers, public ::testing::WithParamInterface<CallerStackCase> {
 protected:
  void TearDown() override {
    // The overrides would outlive the test, so they are dropped before the base teardown and the
    // next test run with them.
    kernel::resetAllOverrides();
    EvidenceObservers::TearDown();
  }
};

// The request's stack is fixed: each return address lies in the image the case names.
TEST_P(CallerImageNames, AreTheFirstFourOtherImagesAmongTwelveAddresses) {
  const CallerStackCase& c = GetParam();
  std::vector<std::uintptr_t> stack;
  std::map<std::uintptr_t, std::string> images;
  for (std::size_t index = 0; index < c.imagePaths.size(); ++index) {
    // Spaces the addresses so that each belongs to one image: index 0 gives 0x100040 and index 1
    // gives 0x200040. The locator takes 0x40 off again to report the image's base, here 0x100000
    // and 0x200000.
    const std::uintptr_t address = 0x100000 * (index + 1) + 0x40;
    stack.push_back(address);
    if (c.imagePaths[index]) images[address] = *c.imagePaths[index];
  }
  kernel::overrideReturnAddresses(stack);
  // The map is captured by copy because the locator stays installed after the test body has ended,
  // until TearDown removes it. An address missing from the map is reported as lying in no image.
  kernel::overrideAddressLocator([images](std::uintptr_t address) -> std::optional<kernel::ImageLocation> {
    const auto image = images.find(address);
    if (image == images.end()) return std::nullopt;
    return kernel::ImageLocation{image->second, address - 0x40, std::nullopt};
  });
  const auto made = location::LocationManager::create();
  // Calls the observer directly, so the event depends on the fixed stack alone and not on a
  // message passing through the interception table. The null argument marks a request that has no
  // setter value.
  ORNObserveGPSRequest(made.get(), "startUpdatingLocation", nullptr);
  const ordered_json gps = eventsOf("gps");
  ASSERT_EQ(gps.size(), 1U);
  EXPECT_EQ(gps[0]["callerImages"], ordered_json(c.expected));
}

const std::string kAccented80 = repeated("\u00e9", 80);          // 80 UTF-16 units in 160 bytes
const std::string kEmoji80 = repeated("\U0001F697", 40);         // 80 UTF-16 units in 160 bytes
// 41 accented characters and 40 letters make 81 UTF-16 units but only 122 bytes. It must be
// refused although the accepted names above take 160 bytes, so a limit measured in bytes would
// fail here.
const std::string kAccented81 = repeated("\u00e9", 41) + std::string(40, 'a');
// 81 UTF-16 units but only 41 characters, so a limit that counted characters would wrongly accept
// it. It is built from kEmoji80 and must stay below it, as these constants are initialised in
// order.
const std::string kEmoji81 = kEmoji80 + "a";

// Each case isolates one limit. In the first, the fourth name comes from the twelfth address,
// after skipped entries that still used up places. In the second, only two names are found, so
// Flutter at the thirteenth address is left out by the address limit alone. In the third, five
// usable names lie within the first five addresses, so the limit of four names drops the last.
INSTANTIATE_TEST_SUITE_P(
    FixedStacks, CallerImageNames,
    ::testing::Values(
        // The probe's own image, duplicates, unplaced addresses and names over 80 units are passed
        // over; the twelfth address still counts.
        CallerStackCase{"TwelfthAddressIsLooked",
                        {"/b/Orrindel.dylib", "/b/Runner.app/Halvora", std::nullopt, "/b/Runner.app/Halvora",
                         "/f/" + kAccented81, "/f/" + kEmoji80, "/f/" + kAccented80, "/f/" + kEmoji81, "",
                         "/b/Orrindel.dylib", "/b/Runner.app/Halvora", "/s/UIKit", "/s/Flutter"},
                        {"Halvora", kEmoji80, kAccented80, "UIKit"}},
        CallerStackCase{"ThirteenthAddressIsNot",
                        {"/b/Orrindel.dylib", "/b/Runner.app/Halvora", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         "/s/UIKit", "/s/Flutter"},
                        {"Halvora", "UIKit"}},
        CallerStackCase{"FourNamesAtMost",
                        {"/s/libdispatch.dylib", "/s/UIKit", "/s/Foundation", "/b/Runner.app/Halvora", "/s/Flutter"},
                        {"libdispatch.dylib", "UIKit", "Foundation", "Halvora"}}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

// Fills the set of hooked delegate classes and offers a ninth; what went wrong, as bits: 1 the
// ninth was hooked, 2 its deliveries were observed, 4 the host's delivery did not run, 8 the
// eighth's deliveries were not observed.
int offerANinthDelegateClass() {
  // Reads the shared set under its lock and lets go on return, so the lock is not held while the
  // next class is offered for hooking.
  const auto hookedCount = [] {
    std::lock_guard lock(runtimeLock());
    return runtimeEvidenceState().locationDelegateClasses.size();
  };
  // Uses a new manager for each delegate and waits for its single fix to arrive. It makes no
  // assertions, because this runs in the child process, where the result is carried by the
  // returned bits.
  const auto deliver = [](Object* delegate) {
    auto made = location::LocationManager::create();
    runtime::send<void(Object*)>(made.get(), runtime::sel("setDelegate:"), delegate);
    runtime::send<void()>(made.get(), runtime::sel("startUpdatingLocation"));
    made->deliverLocations({location::Location::create({.coordinate = {21.0, 105.8}})});
    location::LocationManager::waitForDeliveries();
  };
  runtime::Class* eighth = nullptr;
  // Fills up from however many classes are hooked already. At least one round has to run, since
  // the class hooked last is used below as the eighth, and each round must add a class for the
  // loop to end.
  for (int made = 1; hookedCount() < kMaximumLocationDelegateClasses; ++made) {
    eighth = delegateClass("HVLocationEngine.Engine" + std::to_string(made), runtime::rootClass(), &baseDelivery);
    ORNHookLocationDelegate(eighth);
  }
  runtime::Class* ninth = delegateClass("HVLocationEngine.NinthEngine", runtime::rootClass(), &baseDelivery);
  ORNHookLocationDelegate(ninth);
  int wrong = hookedCount() > kMaximumLocationDelegateClasses ? 1 : 0;

  baseDeliveries = 0;
  const Id ninthDelegate = runtime::make<Object>(ninth);
  deliver(ninthDelegate.get());
  // The run's count is still 0 at this point, so any other value means that the ninth class's
  // delivery was observed.
  if (ORNEvidenceContext()["gpsCallbackCount"] != 0U) wrong |= 2;
  if (baseDeliveries != 1) wrong |= 4;
  const Id eighthDelegate = runtime::make<Object>(eighth);
  deliver(eighthDelegate.get());
  // The expected 1 assumes that the ninth's delivery was not counted. If it was, the total is 2
  // and this bit is set along with bit 2, so a result of 10 points first to the ninth class.
  if (ORNEvidenceContext()["gpsCallbackCount"] != 1U) wrong |= 8;
  return wrong;
}

TEST_F(EvidenceObservers, ANinthDelegateClassIsNotHooked) {
  // The hooked classes last for the process: a child of its own fills them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The bits become the exit code, and 0 means that all four checks held. In the threadsafe style
  // the child runs the test binary afresh, with SetUp, up to this statement, so the classes it
  // hooks do not use up places for the other tests.
  EXPECT_EXIT(std::exit(offerANinthDelegateClass()), ::testing::ExitedWithCode(0), "");
}

TEST_F(EvidenceObservers, TheFirstDeliveryOfAManagerIsRecordedAndEveryOneCounted) {
  const Id delegate = runtime::make<Object>(delegateClass("HVLocationEngine.LocationEngine", runtime::rootClass(), &baseDelivery));
  const auto made = manager(delegate.get());
  baseDeliveries = 0;
  // 11 deliveries of 3 fixes each give the 11 callbacks and 33 items expected below.
  for (int delivery = 0; delivery < 11; ++delivery) deliver(*made, 3);
  EXPECT_EQ(baseDeliveries, 11) << "the host's delegate gets every delivery";
  const ordered_json firsts = eventsOf("gps");
  // The start sent by manager() is a "gps" event as well, so the delivery's record is looked for
  // at the end of the list.
  ASSERT_EQ(firsts.back()["event"], "first-location-callback");
  EXPECT_EQ(firsts.back()["locationCount"], 3U);
  EXPECT_EQ(firsts.back()["coordinatesRead"], false);
  EXPECT_EQ(firsts.back()["delegateClass"], "HVLocationEngine.LocationEngine");
  EXPECT_EQ(ORNEvidenceContext()["gpsCallbackCount"], 11U);
  EXPECT_EQ(ORNEvidenceContext()["gpsLocationItems"], 33U);
  // Searches the whole store instead of the one record, so a coordinate leaking into any event
  // would show. The searched digits are shortened so that a rounded value would still match.
  const std::string everything = storedEvidence().dump();
  EXPECT_EQ(everything.find("21.0285"), std::string::npos);
  EXPECT_EQ(everything.find("105.854"), std::string::npos);
}

// The overriding delegate's delivery passes through two observed methods, its own and the base one
// it calls, and must count once. With 2 fixes for it and 1 for the inheriting delegate, the totals
// are 2 callbacks and 3 items; counting both methods would give 3 and 5.
TEST_F(EvidenceObservers, ASubclassCallingItsSuperclassesDeliveryIsCountedOnce) {
  runtime::Class* base = delegateClass("HVLocationEngine.BaseEngine", runtime::rootClass(), &baseDelivery);
  runtime::Class* overriding = delegateClass("HVLocationEngine.OverridingEngine", base, &subclassDelivery);
  runtime::Class* inheriting = delegateClass("HVLocationEngine.InheritingEngine", base, nullptr);
  const Id baseDelegate = runtime::make<Object>(base);
  const Id overridingDelegate = runtime::make<Object>(overriding);
  const Id inheritingDelegate = runtime::make<Object>(inheriting);
  // This manager gets no delivery. It is here to hand the base class's delegate to setDelegate:
  // before the two subclasses come.
  const auto first = manager(baseDelegate.get());
  const auto second = manager(overridingDelegate.get());
  const auto third = manager(inheritingDelegate.get());
  baseDeliveries = 0;
  subclassDeliveries = 0;
  deliver(*second, 2);
  deliver(*third, 1);
  EXPECT_EQ(subclassDeliveries, 1);
  EXPECT_EQ(baseDeliveries, 2) << "once through the subclass's call, once for the inheriting delegate";
  EXPECT_EQ(ORNEvidenceContext()["gpsCallbackCount"], 2U);
  EXPECT_EQ(ORNEvidenceContext()["gpsLocationItems"], 3U);
  // The reference below points into shared state, so the lock is held until the test body ends.
  std::lock_guard lock(runtimeLock());
  const auto& hooked = runtimeEvidenceState().locationDelegateClasses;
  EXPECT_TRUE(hooked.contains("HVLocationEngine.OverridingEngine"));
  EXPECT_FALSE(hooked.contains("HVLocationEngine.InheritingEngine")) << "observed through its superclass";
}

TEST_F(EvidenceObservers, ADeliveryOfAnotherShapeIsNotObserved) {
  runtime::Class* odd = runtime::registerClass("HVLocationEngine.OddEngine", runtime::rootClass(), "/test/Runner.app/Runner");
  // Differs from delegateClass() in the return type alone: "B", a boolean, instead of "v". A
  // replacement written for a void method would not hand back the result that callers of this one
  // expect, so the class must be left as it is.
  odd->addMethod("locationManager:didUpdateLocations:", &baseDelivery, "B32@0:8@16@24");
  ORNHookLocationDelegate(odd);
  std::lock_guard lock(runtimeLock());
  EXPECT_FALSE(runtimeEvidenceState().locationDelegateClasses.contains("HVLocationEngine.OddEngine"));
}

TEST_F(EvidenceObservers, DisplaySleepSettingsAreRecordedWhenTheyChange) {
  const auto player = media::Player::create();
  // Three sends, two events: the second true repeats the first and is dropped, while false is a
  // change.
  for (bool value : {true, true, false}) {
    runtime::send<void(bool)>(player.get(), runtime::sel("setPreventsDisplaySleepDuringVideoPlayback:"), value);
  }
  Object* application = runtime::send<Object*()>(ui::applicationClass(), runtime::sel("sharedApplication"));
  // The two identical readings give one event and the unreadable getter below gives another, which
  // brings the total to 4. The application is the second object seen in this run after the player,
  // hence object ID 2.
  ORNObserveSleepSnapshot(application, "isIdleTimerDisabled");
  ORNObserveSleepSnapshot(application, "isIdleTimerDisabled");
  ORNObserveSleepSnapshot(application, "noSuchGetter");
  const ordered_json sleep = eventsOf("sleep");
  ASSERT_EQ(sleep.size(), 4U);
  EXPECT_EQ(sleep[0]["event"], "setter-argument");
  EXPECT_EQ(sleep[0]["property"], "preventsDisplaySleepDuringVideoPlayback");
  EXPECT_EQ(sleep[0]["value"], true);
  EXPECT_EQ(sleep[0]["effectiveStateVerified"], false);
  EXPECT_EQ(sleep[1]["value"], false) << "the same value twice is one event";
  EXPECT_EQ(sleep[2]["event"], "observed-state");
  EXPECT_EQ(sleep[2]["value"], false);
  EXPECT_EQ(sleep[2]["objectID"], 2U);
  EXPECT_EQ(sleep[3]["value"], nullptr) << "a getter that cannot be read";
}

TEST_F(EvidenceObservers, ImagesFromPlainAssetNamesAreTaggedOncePerRun) {
  ui::addNamedImage("camera_fixed@2x.png", {24, 24});
  ui::addNamedImage("speed camera", {24, 24});
  ui::addImageFile("/var/mobile/Containers/Data/sign-no_entry.png", {24, 24});
  runtime::Class* images = ui::imageClass();
  const auto named = [images](const char* name) {
    // The temporary String lives until the end of the full expression, so it outlasts the message
    // it is passed to.
    return runtime::send<Object*(Object*)>(images, runtime::sel("imageNamed:"), text(name).get());
  };
  Object* camera = named("camera_fixed@2x.png");
  Object* spaced = named("speed camera");
  Object* file = runtime::send<Object*(Object*)>(images, runtime::sel("imageWithContentsOfFile:"),
                                                 text("/var/mobile/Containers/Data/sign-no_entry.png").get());
  ASSERT_TRUE(camera && spaced && file);
  EXPECT_EQ(assetTagOf(camera)->assetName, "camera_fixed@2x.png");
  EXPECT_EQ(assetTagOf(camera)->run, currentGeneration());
  EXPECT_FALSE(assetTagOf(spaced)) << "a space is outside the asset alphabet";
  EXPECT_EQ(assetTagOf(file)->assetName, "sign-no_entry.png") << "the last path component";
  // Asks for the first image once more. Two tags are expected in all, one for the camera and one
  // for the file, since the name with a space got none.
  named("camera_fixed@2x.png");
  std::lock_guard lock(runtimeLock());
  EXPECT_EQ(runtimeEvidenceState().assetNamesTagged, 2U) << "the same image again is not tagged twice";
}

// The argument is a function and not an Id, so the object is made when the test runs, after SetUp,
// and not while the cases are being put together.
struct ConnectionCase {
  const char* name;
  Id (*argument)();
  ordered_json reported;
  ordered_json raw;  // null when absent
};

class ConnectionReports : public EvidenceObservers, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(ConnectionReports, AreReadWithoutGuessing) {
  const Id argument = GetParam().argument();
  ORNEvidenceConnection("halvora/CarPlay", argument.get());
  const ordered_json events = eventsOf("connection");
  ASSERT_EQ(events.size(), 1U);
  const ordered_json& record = events[0];
  EXPECT_EQ(record["event"], "connectedStatusChanged");
  EXPECT_EQ(record["channel"], "halvora/CarPlay");
  EXPECT_EQ(record["reportedConnected"], GetParam().reported);
  EXPECT_EQ(record["basis"], GetParam().reported.is_null() ? "unknown-encoding" : "reported-boolean");
  // A null in the case stands for a missing key, so the test checks that the key is absent and not
  // that it holds null.
  if (GetParam().raw.is_null()) {
    EXPECT_FALSE(record.contains("rawNumericStatus"));
  } else {
    EXPECT_EQ(record["rawNumericStatus"], GetParam().raw);
  }
  // The context carries the latest report, which here is the one event just stored.
  EXPECT_EQ(ORNEvidenceContext()["connection"], record);
}

// A connection is reported only for a real boolean, alone or under the keys shown. The number 1 is
// not taken for true: it stays unknown and is kept as a raw status. Raw values are kept up to
// 65535, while 65536, -1 and 2.5 leave none. Two booleans in one list are ambiguous, and one
// inside three lists lies too deep, so both stay unknown.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ConnectionReports,
    ::testing::Values(
        ConnectionCase{"True", [] { return boolean(true); }, true, nullptr},
        ConnectionCase{"MapConnectedFalse", [] { return dictionary({{"connected", boolean(false)}}); }, false, nullptr},
        ConnectionCase{"NestedStatus", [] { return dictionary({{"status", dictionary({{"isConnected", boolean(true)}})}}); },
                       true, nullptr},
        ConnectionCase{"ThreeListsDeep", [] { return array({array({array({boolean(true)})})}); }, nullptr, nullptr},
        ConnectionCase{"One", [] { return integer(1); }, nullptr, 1},
        ConnectionCase{"Largest", [] { return integer(65535); }, nullptr, 65535},
        ConnectionCase{"TooLarge", [] { return integer(65536); }, nullptr, nullptr},
        ConnectionCase{"Negative", [] { return integer(-1); }, nullptr, nullptr},
        ConnectionCase{"Fraction", [] { return number(2.5); }, nullptr, nullptr},
        ConnectionCase{"TwoElements", [] { return array({boolean(true), boolean(false)}); }, nullptr, nullptr},
        ConnectionCase{"Nil", [] { return Id(); }, nullptr, nullptr}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

TEST_F(EvidenceObservers, ConnectionReportsAreStoredWhenTheyChangeOnCarChannelsOnly) {
  // Gives three events: true, then false, then true again. The comparison is with the last report,
  // so a value that returns after a change is stored anew.
  for (bool connected : {true, true, false, true}) ORNEvidenceConnection("halvora/carplay", boolean(connected).get());
  ORNEvidenceConnection("maps/route", boolean(false).get());
  // 8 characters of prefix and 250 more make 258, over the limit of 256 that the next test pins
  // down, so the report is dropped.
  ORNEvidenceConnection("halvora/" + std::string(250, 'c'), boolean(false).get());
  // The fourth event. It shows that the prefix matches in upper case too, and that a nil argument
  // is still a report, with its class given as "nil".
  ORNEvidenceConnection("HALVORA/other", nullptr);
  const ordered_json events = eventsOf("connection");
  ASSERT_EQ(events.size(), 4U);
  EXPECT_EQ(events[3]["argumentClass"], "nil");
  EXPECT_EQ(events[3]["channel"], "HALVORA/other");
  EXPECT_EQ(ORNEvidenceContext()["connection"], events[3]);
}

TEST_F(EvidenceObservers, ConnectionChannelNamesAreMeasuredInUtf16Units) {
  const std::string accented = "\u00e9";
  const std::string emoji = "\U0001F697";
  // 8 units of prefix plus 248 make exactly 256 UTF-16 units, though 504 bytes. The emoji name
  // reaches 256 with 124 characters of two units each. One more unit on either name makes 257 and
  // must be refused.
  const std::string accented256 = "halvora/" + repeated(accented, 248);
  const std::string emoji256 = "halvora/" + repeated(emoji, 124);
  for (const std::string& channel : {accented256, accented256 + accented, emoji256, emoji256 + "c"}) {
    ORNEvidenceConnection(channel, boolean(true).get());
  }
  const ordered_json events = eventsOf("connection");
  // Both stored reports say true, so the second also shows that an equal value on another channel
  // is not treated as a repeat.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0]["channel"], accented256);
  EXPECT_EQ(events[1]["channel"], emoji256);
}

// A channel whose samples and wire shapes are recorded. A suffix after a dot, such as ".car1", is
// accepted as well, while a letter joined straight to the name is not.
constexpr std::string_view kCommonData =
    "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapFlutterOverlayAPI.sendHVLCommonData";

// A sanitized payload with the state and the three counts it must condense to. The marker string
// is needed because a null payload pointer cannot be written as a JSON value in the table.
struct SampleCase {
  const char* name;
  ordered_json payload;  // "<none>" for a payload the sanitizer kept nothing of
  const char* state;
  unsigned nonempty, empty, unknown;
};

class ChannelSamples : public EvidenceObservers, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(ChannelSamples, CondenseTheAlertLists) {
  const SampleCase& c = GetParam();
  ORNEvidenceChannel(kCommonData, "wire-in", c.payload == "<none>" ? nullptr : &c.payload);
  const ordered_json samples = eventsOf("channel");
  ASSERT_EQ(samples.size(), 1U);
  EXPECT_EQ(samples[0]["event"], "decoded-channel-sample");
  EXPECT_EQ(samples[0]["state"], c.state);
  EXPECT_EQ(samples[0]["nonemptyLists"], c.nonempty);
  EXPECT_EQ(samples[0]["emptyLists"], c.empty);
  EXPECT_EQ(samples[0]["unknownParts"], c.unknown);
}

// The innermost list counts as a level, so nestedLists(10) is ten lists around the number 1.
// array() is written out because braces alone could be taken for a copy of the value instead of a
// list holding it.
ordered_json nestedLists(int levels) {
  ordered_json value = ordered_json::array({1});
  for (int level = 1; level < levels; ++level) value = ordered_json::array({value});
  return value;
}

// Goes through array_t so that the two arguments mean a length and a fill value, not a list of two
// elements.
ordered_json zeros(std::size_t count) { return ordered_json::array_t(count, 0); }

ordered_json thirtyAlerts() {
  ordered_json alerts = ordered_json::array();
  for (int index = 0; index < 30; ++index) alerts.push_back({{"type", "camera"}});
  return alerts;
}

// The states have an order. One unknown part makes a sample "unreadable" even when alerts were
// found, as in ThirtyAlerts and TenLevels. Without unknown parts, a non-empty list gives
// "alerts-present", then an empty one gives "explicit-empty", and a payload without alert lists
// gives "no-alert-fields". A null list or a failed alert getter counts as unknown and not as
// empty, so that missing data is not mistaken for the absence of alerts.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ChannelSamples,
    ::testing::Values(
        SampleCase{"Present", {{"upcomingAlerts", {{{"type", "camera"}}}}, {"stickyAlerts", ordered_json::array()}},
                   "alerts-present", 1, 1, 0},
        SampleCase{"ExplicitEmpty", {{"stickyAlerts", ordered_json::array()}}, "explicit-empty", 0, 1, 0},
        SampleCase{"NoAlertFields", {{"speedLimit", 60}}, "no-alert-fields", 0, 0, 0},
        SampleCase{"Nothing", "<none>", "no-alert-fields", 0, 0, 0},
        SampleCase{"ReadException", {{"readStatus", "payload-read-exception"}}, "unreadable", 0, 0, 1},
        SampleCase{"CommonDataNotRead",
                   {{"class", "FLTCarPlayCommonData"},
                    {"fields", {{"type", "x"}}},
                    {"fieldReads", {{"upcomingAlerts", {{"status", "getter-raised"}}}, {"type", {{"status", "read"}}}}},
                    {"readStatus", "checked-model-getters"}},
                   "unreadable", 0, 0, 1},
        SampleCase{"CommonDataRead",
                   {{"class", "FLTCarPlayCommonData"},
                    {"fields", {{"upcomingAlerts", {{{"type", "camera"}}}}, {"stickyAlerts", ordered_json::array()}}},
                    {"fieldReads", {{"upcomingAlerts", {{"status", "read"}}}, {"stickyAlerts", {{"status", "read"}}}}},
                    {"readStatus", "checked-model-getters"}},
                   "alerts-present", 1, 1, 0},
        SampleCase{"ThirtyAlerts", {{"alerts", thirtyAlerts()}}, "unreadable", 1, 0, 1},
        SampleCase{"NullList", {{"warnings", nullptr}}, "unreadable", 0, 0, 1},
        SampleCase{"TenLevels", {{"deep", nestedLists(10)}, {"alerts", {{{"id", 1}}}}}, "unreadable", 1, 0, 1},
        // The map, the list and 94 elements are the 96 values the scan enters; one more ends it.
        SampleCase{"NinetySixValues", {{"deep", zeros(94)}}, "no-alert-fields", 0, 0, 0},
        SampleCase{"NinetySevenValues", {{"deep", zeros(95)}}, "unreadable", 0, 0, 1},
        // Only a model read's "fieldReads" is bookkeeping; a host's own map of that name is scanned.
        SampleCase{"HostFieldReads", {{"fieldReads", {{"warnings", ordered_json::array()}}}}, "explicit-empty", 0, 1, 0},
        SampleCase{"ModelReadFieldReads",
                   {{"class", "Runner.AlertModel"},
                    {"fields", ordered_json::object()},
                    {"fieldReads", {{"warnings", {{"status", "getter-missing"}}}}},
                    {"readStatus", "checked-model-getters"}},
                   "unreadable", 0, 0, 1}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

TEST_F(EvidenceObservers, EverySampleIsWrittenOnKnownChannelsOnly) {
  const ordered_json payload = {{"alerts", ordered_json::array()}};
  ORNEvidenceChannel(kCommonData, "wire-in", &payload);
  // The same payload again is stored again: samples are not compared with the last one, unlike
  // connections and wire shapes.
  ORNEvidenceChannel(kCommonData, "wire-in", &payload);
  ORNEvidenceChannel(std::string(kCommonData) + ".car1", "wire-in", &payload);
  ORNEvidenceChannel(std::string(kCommonData) + "X", "wire-in", &payload);
  ORNEvidenceChannel("halvora/navigation", "update", &payload);
  const ordered_json samples = eventsOf("channel");
  ASSERT_EQ(samples.size(), 3U);
  std::lock_guard lock(evidenceLock());
  // The latest sample is kept under the full channel name, so the later one with the ".car1"
  // suffix does not replace the second sample here.
  EXPECT_EQ(evidenceState().latestChannelSampleByChannel.at(std::string(kCommonData)), samples[1]);
}

Id bytes(std::vector<std::uint8_t> values) {
  // The length is passed explicitly, so zero bytes inside the message are kept and do not end it.
  return runtime::make<foundation::Data>(std::string_view(reinterpret_cast<const char*>(values.data()), values.size()));
}

TEST_F(EvidenceObservers, WireShapesAreWalkedEveryTwoSecondsAndStoredWhenTheyChange) {
  // A message that the walk reads to its end as three nodes; the checks below depend on that count
  // and on the text "ab" not being copied.
  const Id list = bytes({0x0C, 0x02, 0x07, 0x02, 0x61, 0x62, 0x07, 0x01, 0x63});
  ORNEvidenceWire(kCommonData, "wire-out", list.get());
  ORNEvidenceWire(kCommonData, "wire-out", bytes({0x00}).get());  // within 2 s: not walked
  ordered_json wires = eventsOf("wire");
  ASSERT_EQ(wires.size(), 1U);
  EXPECT_EQ(wires[0]["event"], "pigeon-wire-shape");
  EXPECT_EQ(wires[0]["status"], "complete");
  EXPECT_EQ(wires[0]["nodes"].size(), 3U);
  EXPECT_EQ(wires[0]["valuesRecorded"], false);
  const std::string written = wires[0].dump();
  EXPECT_EQ(written.find("\"ab\""), std::string::npos) << "no value is copied";

  // Exactly 2 seconds after the first walk is enough for another. The shape is the same, so no
  // event is added and only the time it was last seen moves on.
  dispatch::advanceVirtualTime(2.0);
  ORNEvidenceWire(kCommonData, "wire-out", list.get());
  EXPECT_EQ(eventsOf("wire").size(), 1U) << "the same shape is stored once";
  {
    // The block ends the lock before the next observer is called.
    std::lock_guard lock(evidenceLock());
    const ordered_json& latest = evidenceState().latestWireShapeByChannel.at(std::string(kCommonData));
    EXPECT_EQ(latest["id"], wires[0]["id"]);
    EXPECT_EQ(latest["status"], "complete");
    EXPECT_DOUBLE_EQ(latest["lastSeenElapsed"].get<double>(), 2.0) << "refreshed by the unchanged shape";
  }
  // The channel's next sample carries the shape's reference.
  const ordered_json payload = {{"alerts", ordered_json::array()}};
  ORNEvidenceChannel(kCommonData, "wire-out", &payload);
  EXPECT_EQ(eventsOf("channel")[0]["wireShapeReference"]["id"], wires[0]["id"]);

  // The clock has not moved since the last walk of this channel, yet this message is walked: the
  // 2-second wait applies to each direction separately. The walk stops at the first byte, which it
  // does not know, and reports the 3 bytes behind it by count.
  ORNEvidenceWire(kCommonData, "wire-in", bytes({0x80, 1, 2, 3}).get());
  // Neither this nor the next call adds an event: this argument is a string and not data, and the
  // next channel is not one of the known ones.
  ORNEvidenceWire(kCommonData, "wire-out-reply", text("not bytes").get());
  ORNEvidenceWire("halvora/navigation", "wire-out", list.get());
  wires = eventsOf("wire");
  ASSERT_EQ(wires.size(), 2U);
  EXPECT_EQ(wires[1]["status"], "opaque-custom-tag");
  EXPECT_EQ(wires[1]["opaqueTailBytes"], 3U);
  EXPECT_EQ(wires[1]["direction"], "wire-in");
}

// Beside its events, a start empties what the observers keep: the latest connection, the last
// values behind "only if changed", the wire shapes and their walk times.
TEST_F(EvidenceObservers, AStartForgetsWhatTheLastRunSaw) {
  const Id list = bytes({0x0C, 0x01, 0x07, 0x01, 0x61});
  ORNEvidenceConnection("halvora/carplay", boolean(true).get());
  ORNEvidenceWire(kCommonData, "wire-out", list.get());
  ASSERT_EQ(eventsOf("connection").size(), 1U);
  ASSERT_EQ(eventsOf("wire").size(), 1U);

  // Started again without a stop and without moving the clock, so the message below can only be
  // walked again if the new run has also dropped the walk times.
  ORNEvidenceStart(900);
  EXPECT_EQ(ORNEvidenceContext()["connection"], (ordered_json{{"reportedConnected", nullptr}, {"basis", "not-observed"}}));
  {
    std::lock_guard lock(evidenceLock());
    EXPECT_TRUE(evidenceState().latestWireShapeByChannel.empty());
  }
  ORNEvidenceConnection("halvora/carplay", boolean(true).get());
  ORNEvidenceWire(kCommonData, "wire-out", list.get());
  // One event and not two, because the new run has emptied the stored events as well.
  EXPECT_EQ(eventsOf("connection").size(), 1U) << "the same report is stored again";
  EXPECT_EQ(eventsOf("wire").size(), 1U) << "the same message is walked and stored again at once";
  EXPECT_EQ(ORNEvidenceContext()["connection"]["reportedConnected"], true);
}

// Channel names with host-chosen suffixes fill the tables only to their caps.
TEST_F(EvidenceObservers, SuffixedChannelsAreCappedAtSixteenSamplesAndThirtyTwoWalks) {
  const ordered_json payload = {{"alerts", ordered_json::array()}};
  for (int suffix = 0; suffix < 17; ++suffix) {
    ORNEvidenceChannel(std::string(kCommonData) + ".car" + std::to_string(suffix), "wire-in", &payload);
  }
  // Each suffix is a channel of its own, so the 2-second wait does not interfere and the cap of 32
  // alone decides.
  for (int suffix = 0; suffix < 33; ++suffix) {
    ORNEvidenceWire(std::string(kCommonData) + ".car" + std::to_string(suffix), "wire-in", bytes({0x00}).get());
  }
  EXPECT_EQ(eventsOf("channel").size(), 16U);
  EXPECT_EQ(eventsOf("wire").size(), 32U);
  std::lock_guard lock(evidenceLock());
  EXPECT_EQ(evidenceState().latestChannelSampleByChannel.size(), 16U);
  // Channels that came first keep their places: suffixes 0 to 15 fill the 16 samples and the
  // seventeenth is turned away instead of pushing out an older one.
  EXPECT_FALSE(evidenceState().latestChannelSampleByChannel.contains(std::string(kCommonData) + ".car16"));
  EXPECT_EQ(evidenceState().wireRateLimits.size(), 32U);
  EXPECT_FALSE(evidenceState().latestWireShapeByChannel.contains(std::string(kCommonData) + ".car32"));
}

TEST_F(EvidenceObservers, AWalkDuringWhichANewRunBeganIsDropped) {
  // The hook runs in the middle of the walk and starts a new run there, so the shape being read
  // belongs to a run that is already over when it is ready to be stored.
  setWireWalkPauseForTesting([] { ORNEvidenceStart(900); });
  ORNEvidenceWire(kCommonData, "wire-out", bytes({0x00}).get());
  // Removed before the next message, which would otherwise start yet another run during its own
  // walk and be dropped too.
  setWireWalkPauseForTesting(nullptr);
  EXPECT_EQ(eventsOf("wire").size(), 0U);
  {
    std::lock_guard lock(evidenceLock());
    EXPECT_TRUE(evidenceState().latestWireShapeByChannel.empty());
  }
  // Sent without advancing the clock, so the dropped walk must not have left a time that makes the
  // new run wait 2 seconds.
  ORNEvidenceWire(kCommonData, "wire-out", bytes({0x00}).get());
  EXPECT_EQ(eventsOf("wire").size(), 1U) << "the new run walks the channel afresh";
}

TEST_F(EvidenceObservers, AMessageOverTheSizeLimitIsNotWalked) {
  // One byte over the limit gives an event with its own status and 0 bytes consumed, so the
  // refusal is visible in the evidence. The message at the limit uses the other direction, so that
  // the 2-second wait does not hide it.
  ORNEvidenceWire(kCommonData, "wire-out", bytes(std::vector<std::uint8_t>(65537, 0)).get());
  ORNEvidenceWire(kCommonData, "wire-in", bytes(std::vector<std::uint8_t>(65536, 0)).get());
  const ordered_json wires = eventsOf("wire");
  ASSERT_EQ(wires.size(), 2U);
  EXPECT_EQ(wires[0]["status"], "size-limit");
  EXPECT_EQ(wires[0]["consumedBytes"], 0U);
  EXPECT_EQ(wires[1]["status"], "trailing-data") << "65 536 bytes are walked";
}

}  // namespace
}  // namespace orn::evidence::testing
