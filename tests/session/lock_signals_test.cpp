// Lock and display notifications during a measurement: each delivery is an event and breaks the
// comparability of the next interval, as does a change that only a poll finds; a delivery after
// the deadline ends the measurement.

#include <algorithm>

#include "lock/lock_probe.h"
#include "platform/media/media.h"
#include "platform/notify/notify_service.h"
#include "probe_fixture.h"

namespace orn::session::testing {
namespace {

using nlohmann::ordered_json;
using runtime::Id;
using runtime::Object;
using runtime::sel;
using runtime::send;

constexpr const char* kLockState = "com.apple.springboard.lockstate";
constexpr const char* kDisplayStatus = "com.apple.iokit.hid.displayStatus";

class LockSignals : public ProbeTest {
 protected:
  // The notification service is reset on both sides of a test, so that posted states and forced
  // query failures do not carry over into the next one.
  void SetUp() override {
    ProbeTest::SetUp();
    notify::resetServiceForTesting();
    // One inactive controller whose state reads well, so that quiet intervals are comparable.
    controller_ = runtime::make<media::PictureInPictureController>(media::pictureInPictureControllerClass());
    send<Object*(Object*)>(controller_.get(), sel("initWithContentSource:"), contentSource().get());
    ORNRegisterController(controller_.get(), "pip-controller-init");
  }

  void TearDown() override {
    ProbeTest::TearDown();
    notify::resetServiceForTesting();
  }

  static Id contentSource() {
    // Static, so that the delegate outlives each content source that is handed its raw pointer.
    static const Id playbackDelegate = runtime::make<Object>(runtime::rootClass());
    Id source = media::PictureInPictureContentSource::alloc();
    send<Object*(Object*, Object*)>(source.get(), sel("initWithSampleBufferDisplayLayer:playbackDelegate:"),
                                    media::SampleBufferDisplayLayer::create().get(), playbackDelegate.get());
    return source;
  }

  // Returns copies, so the result stays valid when the probe records further events.
  static std::vector<ordered_json> eventsNamed(const std::string& name) {
    std::vector<ordered_json> found;
    for (const auto& record : probe().events()) {
      if (record["event"] == name) found.push_back(record);
    }
    return found;
  }

  // One flag per sample, in sampling order. The first is false in each measurement because no
  // earlier sample exists to compare with.
  static std::vector<bool> comparability() {
    std::vector<bool> comparable;
    for (const auto& sample : probe().samples()) comparable.push_back(sample["comparableInterval"].get<bool>());
    return comparable;
  }

  Id controller_;
};

TEST_F(LockSignals, ADeliveryIsAnEventAndTheNextIntervalIsNotComparable) {
  probe().startForDuration(900);
  const ordered_json& startLock = probe().events().front()["details"]["lockSignals"];
  EXPECT_TRUE(startLock["active"].get<bool>());
  EXPECT_EQ(startLock["signals"].size(), 3u);

  runFor(11);
  notify::postState(kLockState, 1);
  runFor(10);  // the delivery at 11 s, samples at 15 and 20 s

  // The flags belong to the samples at 0, 5, 10, 15 and 20 s. The delivery at 11 s lies between
  // the third and the fourth, so only the fourth is spoiled by it; by 20 s nothing new has
  // happened and the interval counts again.
  EXPECT_EQ(comparability(), (std::vector<bool>{false, true, true, false, true}));
  const auto lockEvents = eventsNamed("lock-display-notification");
  ASSERT_EQ(lockEvents.size(), 1u);
  const ordered_json& details = lockEvents[0]["details"];
  EXPECT_EQ(details["name"], kLockState);
  EXPECT_EQ(details["signal"]["rawState"], 1u);
  EXPECT_EQ(details["signal"]["notifications"], 1u);
  EXPECT_EQ(details["protectedDataAvailable"], true);
  EXPECT_FALSE(lockEvents[0]["observedAfterDeadline"].get<bool>());
  // The event carries the time of the delivery, 11 s, and not that of the sample that follows it.
  EXPECT_NEAR(lockEvents[0]["elapsed"].get<double>(), 11.0, 1e-6);

  const ordered_json& lastLock = probe().samples().back()["lockSignals"];
  EXPECT_EQ(lastLock["revision"], 1u);
  EXPECT_EQ(lastLock["signals"][0]["rawState"], 1u);
}

TEST_F(LockSignals, AChangeOnlyAPollFindsBreaksComparabilityWithoutAnEvent) {
  probe().startForDuration(900);
  runFor(6);
  // From 6 s on, reading this state fails, but no notification is posted. Only the next sample can
  // find the difference.
  notify::failStateQueries(kDisplayStatus, notify::NotifyStatus::Failed);
  runFor(10);  // samples at 10 and 15 s

  // The sample at 5 s comes before the failure, and the one at 10 s finds it. At 15 s the query
  // still fails, which is no new change, so the interval is comparable again.
  EXPECT_EQ(comparability(), (std::vector<bool>{false, true, false, true}));
  EXPECT_TRUE(eventsNamed("lock-display-notification").empty());
  // The revision goes up for a change found by polling just as it does for a delivery, although no
  // event is recorded.
  EXPECT_EQ(probe().samples().back()["lockSignals"]["revision"], 1u);
}

TEST_F(LockSignals, ADeliveryAfterTheDeadlineStopsTheMeasurement) {
  probe().startForDuration(120);
  runFor(10);
  dispatch::sleepDevice(200);  // the capture window closes on the session clock; no timer runs
  // Session time is now 10 + 200 = 210 s, well past the 120 s deadline, but no timer has fired.
  // The delivery is therefore the first thing to notice.
  notify::postState(kLockState, 1);
  ASSERT_TRUE(dispatch::runUntilIdle());

  EXPECT_FALSE(probe().running());
  const auto names = eventNames();
  ASSERT_GE(names.size(), 3u);
  // The order matters: the gap left by the sleep is recorded first, then the delivery that
  // revealed it, and the stop last. The size check above keeps the step back by three inside the
  // vector.
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"observation-gap", "lock-display-notification", "stop"}));
  EXPECT_TRUE(probe().events()[names.size() - 2]["observedAfterDeadline"].get<bool>());
  EXPECT_EQ(probe().events().back()["details"]["reason"], "deadline-after-lock-notification");
  // Stopping also ends the watch on the lock signals, so a later delivery finds no active probe.
  EXPECT_FALSE(ORNLockSnapshot()["active"].get<bool>());
}

}  // namespace
}  // namespace orn::session::testing
