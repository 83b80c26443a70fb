// Lock observation over the device's notification service: registration, polls and deliveries,
// stale deliveries after a stop or restart, failures of the service, and main-thread ownership.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lock/lock_probe.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/notify/notify_service.h"
#include "platform/runtime/exception.h"

namespace {

using nlohmann::ordered_json;
using orn::notify::NotifyStatus;
namespace dispatch = orn::dispatch;
namespace notify = orn::notify;

// Drives ORNLockStart(), ORNLockSnapshot() and ORNLockStop() against the simulated notification
// service. A post changes the service's state at once but only queues the delivery, which reaches
// the handler when deliverQueued() runs the main queue; a snapshot polls the states itself, so it
// can see a change before its delivery. The revision counts both kinds of event. These three names
// are the notifications observed, and their order is that of the snapshot's "signals": 0, 1 and 2.
constexpr const char* kLockState = "com.apple.springboard.lockstate";
constexpr const char* kBlankedScreen = "com.apple.springboard.hasBlankedScreen";
constexpr const char* kDisplayStatus = "com.apple.iokit.hid.displayStatus";

// The name is kept as a string of its own because the handler receives only a view of it.
struct Delivered {
  std::string name;
  ordered_json record;
};

class LockProbeTest : public ::testing::Test {
 protected:
  // The observation and both services outlive a test, so they are cleared before and after each
  // one. The observation stops first, while the service still knows the registrations to be
  // cancelled.
  void SetUp() override {
    ORNLockStop();
    dispatch::resetForTesting();
    notify::resetServiceForTesting();
  }

  void TearDown() override {
    ORNLockStop();
    dispatch::resetForTesting();
    notify::resetServiceForTesting();
  }

  // Starts with a handler that keeps every delivery it gets.
  void start() {
    ORNLockStart([this](std::string_view name, const ordered_json& record) {
      delivered_.push_back({std::string(name), record});
    });
  }

  // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
  // checks still run.
  static void deliverQueued() { ASSERT_TRUE(dispatch::runUntilIdle()); }

  // Not a passive read: the snapshot polls, so this call can itself raise the revision that it
  // returns when a state has changed since the last read.
  static std::uint64_t revision() { return ORNLockSnapshot()["revision"].get<std::uint64_t>(); }

  // The record of one notification in a snapshot taken now.
  static ordered_json recordOf(std::size_t index) { return ORNLockSnapshot()["signals"].at(index); }

  std::vector<Delivered> delivered_;
};

TEST_F(LockProbeTest, StartRegistersTheThreeNotificationsInOrderAndReadsEachState) {
  // Posted and drained before the start, so the states below can only come from the reads made at
  // registration and by the snapshot, not from a delivery.
  notify::postState(kLockState, 1);
  notify::postState(kDisplayStatus, 0x100000000u);  // wider than 32 bits
  deliverQueued();
  start();

  const ordered_json snapshot = ORNLockSnapshot();
  EXPECT_TRUE(snapshot["active"].get<bool>());
  EXPECT_EQ(snapshot["revision"], 0u);
  const ordered_json& signals = snapshot["signals"];
  ASSERT_EQ(signals.size(), 3u);
  const std::vector<std::pair<std::string, std::uint64_t>> expected{
      {kLockState, 1}, {kBlankedScreen, 0}, {kDisplayStatus, 0x100000000u}};
  for (std::size_t index = 0; index < expected.size(); ++index) {
    const ordered_json& record = signals[index];
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    // The keys are compared in order. The delivery stamps are absent, since a record gets
    // "deliveredAt" and "deliveredUptime" only with its first delivery.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "registrationStatus", "notifications", "readStatus",
                                              "stateAvailable", "rawState", "readAt"}));
    EXPECT_EQ(record["name"], expected[index].first);
    EXPECT_EQ(record["registrationStatus"], 0u);
    EXPECT_EQ(record["notifications"], 0u);
    EXPECT_EQ(record["readStatus"], 0u);
    EXPECT_EQ(record["stateAvailable"], true);
    // The second posted state does not fit in 32 bits, so this and the value check together show
    // that the state is carried as a full unsigned number.
    EXPECT_TRUE(record["rawState"].is_number_unsigned());
    EXPECT_EQ(record["rawState"], expected[index].second);
    EXPECT_DOUBLE_EQ(record["readAt"].get<double>(), dispatch::wallSeconds());
  }
  EXPECT_EQ(snapshot["stateInterpretation"], "raw-unverified");
  EXPECT_EQ(snapshot["deliveryMayBeDelayedOrCoalesced"], true);
}

TEST_F(LockProbeTest, ADeliveryIsCountedStampedOnTheContinuousClockAndHandedOver) {
  start();
  dispatch::sleepDevice(300);  // continuous time and wall time go on; uptime does not
  notify::postState(kLockState, 1);
  EXPECT_TRUE(delivered_.empty()) << "delivered before the main queue ran";
  deliverQueued();

  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].name, kLockState);
  const ordered_json& record = delivered_[0].record;
  EXPECT_EQ(record["notifications"], 1u);
  EXPECT_EQ(record["rawState"], 1u);
  EXPECT_DOUBLE_EQ(record["deliveredAt"].get<double>(), dispatch::wallSeconds());
  EXPECT_DOUBLE_EQ(record["deliveredUptime"].get<double>(), *dispatch::continuousSeconds());
  // The 300 s of sleep separate the two clocks. Without them a stamp taken from the wrong clock
  // would pass unnoticed.
  EXPECT_NE(record["deliveredUptime"].get<double>(), dispatch::uptimeSeconds());
  // The snapshot's poll finds the delivered state again: the delivery counted once.
  EXPECT_EQ(revision(), 1u);
  EXPECT_EQ(recordOf(0)["notifications"], 1u);
  EXPECT_EQ(recordOf(0)["deliveredAt"], record["deliveredAt"]);
}

TEST_F(LockProbeTest, ADeliveryOnAnUnusableTimebaseHasAContinuousStampOfZero) {
  start();
  // A timebase with a zero in it cannot turn ticks into seconds, so there is no continuous time to
  // stamp. The delivery is still counted and handed over.
  dispatch::setTimebase({1, 0});
  notify::postState(kBlankedScreen, 1);
  deliverQueued();
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].record["deliveredUptime"], 0.0);
}

TEST_F(LockProbeTest, APollRaisesTheRevisionOnlyWhenTheStateDiffers) {
  start();
  EXPECT_EQ(revision(), 0u);
  EXPECT_EQ(revision(), 0u);

  // The state changes before its delivery runs: the poll counts the change, the delivery itself.
  notify::postState(kDisplayStatus, 1);
  // The first call polls the new state and counts it, 0 to 1; the second finds nothing new. The
  // queued delivery then counts by itself and makes 2, although the state was already known.
  EXPECT_EQ(revision(), 1u);
  EXPECT_EQ(revision(), 1u);
  deliverQueued();
  EXPECT_EQ(revision(), 2u);

  // A post of the same state is still a delivery.
  notify::postState(kDisplayStatus, 1);
  // The state is still 1, so no poll would count it. The delivery alone takes the revision from 2
  // to 3.
  deliverQueued();
  EXPECT_EQ(revision(), 3u);
  EXPECT_EQ(delivered_.size(), 2u);
}

TEST_F(LockProbeTest, AFailedQueryHasNoStateAndItsChangesToAndFromNullCount) {
  // Set before the start, so that the first read after registration is already a failed one.
  notify::failStateQueries(kBlankedScreen, NotifyStatus::NotAuthorized);
  start();
  // The first read after registration fails but does not count.
  EXPECT_EQ(revision(), 0u);
  ordered_json record = recordOf(1);
  EXPECT_EQ(record["registrationStatus"], 0u);
  EXPECT_EQ(record["readStatus"], 7u);
  EXPECT_EQ(record["stateAvailable"], false);
  EXPECT_TRUE(record["rawState"].is_null());

  notify::failStateQueries(kBlankedScreen, NotifyStatus::Ok);
  // The snapshot taken here is the poll that sees null become 0 and raises the revision to 1; the
  // revision() call after it finds no further change. The same happens below on the way back to
  // null, which gives 2.
  EXPECT_EQ(recordOf(1)["rawState"], 0u);
  EXPECT_EQ(revision(), 1u);
  notify::failStateQueries(kBlankedScreen, NotifyStatus::Failed);
  record = recordOf(1);
  EXPECT_EQ(record["readStatus"], 1000000u);
  EXPECT_TRUE(record["rawState"].is_null());
  EXPECT_EQ(revision(), 2u);
}

TEST_F(LockProbeTest, AFailedRegistrationKeepsGoingAndNeverDelivers) {
  notify::failRegistrations(kLockState, NotifyStatus::ServerNotFound);
  start();
  notify::postState(kLockState, 1);
  notify::postState(kDisplayStatus, 1);
  deliverQueued();

  const ordered_json snapshot = ORNLockSnapshot();
  const ordered_json& failed = snapshot["signals"][0];
  EXPECT_EQ(failed["registrationStatus"], 9u);
  // Without a registration there is nothing to query, so the read has the general failure status
  // and not the 9 of the registration.
  EXPECT_EQ(failed["readStatus"], 1000000u);
  EXPECT_EQ(failed["stateAvailable"], false);
  EXPECT_TRUE(failed["rawState"].is_null());
  EXPECT_EQ(failed["notifications"], 0u);
  EXPECT_EQ(snapshot["signals"][2]["notifications"], 1u);
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].name, kDisplayStatus);
  // Only the display status delivery counts. The failed record stays null from read to read, which
  // is no change.
  EXPECT_EQ(snapshot["revision"], 1u);
}

TEST_F(LockProbeTest, ASecondStartIgnoresADeliveryQueuedFromTheFirstRegistrations) {
  start();
  notify::postState(kLockState, 1);  // queued for the first registration
  std::vector<std::string> secondHandler;
  // Starting again without a stop replaces both the handler and the registrations. The delivery
  // already queued belongs to the old registrations and must reach neither handler.
  ORNLockStart([&](std::string_view name, const ordered_json&) { secondHandler.emplace_back(name); });
  deliverQueued();

  EXPECT_TRUE(delivered_.empty());
  EXPECT_TRUE(secondHandler.empty());
  const ordered_json snapshot = ORNLockSnapshot();
  EXPECT_EQ(snapshot["revision"], 0u);  // the new registration read state 1 first: no change
  EXPECT_EQ(snapshot["signals"][0]["notifications"], 0u);
  EXPECT_EQ(snapshot["signals"][0]["rawState"], 1u);

  // The new registrations deliver, once each: the first ones were cancelled.
  notify::postState(kLockState, 0);
  deliverQueued();
  EXPECT_EQ(secondHandler, std::vector<std::string>{kLockState});
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(LockProbeTest, AfterStopTheSnapshotIsInactiveAndUnchanged) {
  start();
  notify::postState(kLockState, 1);
  deliverQueued();
  const ordered_json before = ORNLockSnapshot();
  notify::postState(kBlankedScreen, 1);  // queued before the stop
  ORNLockStop();
  // Moves the clock on, so that a poll made after the stop would show as a later "readAt".
  dispatch::advanceVirtualTime(60);
  notify::postState(kDisplayStatus, 1);
  deliverQueued();

  const ordered_json after = ORNLockSnapshot();
  EXPECT_FALSE(after["active"].get<bool>());
  EXPECT_EQ(after["revision"], before["revision"]);
  EXPECT_EQ(after["signals"], before["signals"]);  // no new poll: "readAt" is that of before
  // The one delivery is from before the stop. Neither the post that was queued at the stop nor the
  // one made after it was handed over.
  EXPECT_EQ(delivered_.size(), 1u);
}

TEST_F(LockProbeTest, AHandlerMayStopTheObservationItIsCalledFrom) {
  // Stops first and reads its arguments afterwards, so the name and the record must stay valid
  // when the observation that called the handler has ended. The second post's delivery is still
  // queued then and must be dropped.
  ORNLockStart([this](std::string_view name, const ordered_json& record) {
    ORNLockStop();
    delivered_.push_back({std::string(name), record});
  });
  notify::postState(kLockState, 1);
  notify::postState(kLockState, 0);
  deliverQueued();

  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].record["rawState"], 0u);  // both posts were in before the first delivery ran
  EXPECT_FALSE(ORNLockSnapshot()["active"].get<bool>());
}

TEST_F(LockProbeTest, EveryEntryPointBelongsToTheMainThread) {
  // The start is given no handler because it must be refused before a handler matters.
  const std::function<void()> entryPoints[] = {
      [] { ORNLockStart(nullptr); },
      [] { ORNLockStop(); },
      [] { ORNLockSnapshot(); },
  };
  for (const auto& entryPoint : entryPoints) {
    std::string reason;
    // The exception is caught inside the thread, since one that escaped would end the whole
    // program. join() comes before reason is read. An entry point that did not throw leaves reason
    // empty, and both searches fail.
    std::thread([&] {
      try {
        entryPoint();
      } catch (const orn::runtime::Exception& exception) {
        reason = exception.reason();
      }
    }).join();
    EXPECT_NE(reason.find("Lock observation is main-thread owned"), std::string::npos) << reason;
    EXPECT_NE(reason.find("LockProbe"), std::string::npos) << reason;
  }
  // The refused start must not have left an observation running.
  EXPECT_FALSE(ORNLockSnapshot()["active"].get<bool>());
}

}  // namespace
