/*
 * Checks which events the probe stores over the life of a measurement: none before the start, the
 * newest 256 while it runs, and marked ones after its deadline. Events come from direct
 * recordEvent calls, lock signals and application notifications, and are read back in order
 * through events(). Time is virtual: runFor lets the sampler work, while sleepDevice moves the
 * clock with nothing run, so the deadline can pass unnoticed until the next call.
 */
#include "probe_fixture.h"

namespace orn::session::testing {
namespace {

using nlohmann::ordered_json;

class EventLog : public ProbeTest {};

TEST_F(EventLog, NothingIsStoredWithoutAMeasurement) {
  // A copy, as a reference to the live log would equal itself whatever happened.
  const auto before = probe().events();
  const ordered_json details = {{"x", 1}};
  probe().recordEvent("ignored", &details, true);
  EXPECT_EQ(probe().events(), before);
}

TEST_F(EventLog, KeepsTheNewest256RecordsWithEmptyDetailsByDefault) {
  probe().startForDuration(900);
  // 300 - 256 = 44, so e0 to e43 fall out, along with anything recorded before them.
  for (int i = 0; i < 300; ++i) probe().recordEvent("e" + std::to_string(i), nullptr, false);
  const auto& events = probe().events();
  ASSERT_EQ(events.size(), 256u);
  EXPECT_EQ(events.front()["event"], "e44");
  EXPECT_EQ(events.back()["event"], "e299");
  EXPECT_TRUE(events.back()["details"].is_object());
  EXPECT_TRUE(events.back()["details"].empty());
  EXPECT_FALSE(events.back()["observedAfterDeadline"].get<bool>());
}

TEST_F(EventLog, AfterTheWindowClosesOnlyAllowedEventsAreKeptAndMarked) {
  probe().startForDuration(120);
  dispatch::sleepDevice(200);  // the window closes on the session clock; nothing runs
  probe().recordEvent("dropped", nullptr, false);
  probe().recordEvent("kept", nullptr, true);
  // Still running, since no timer has seen the deadline; the record call itself has to compare the
  // clock with it.
  ASSERT_TRUE(probe().running());
  EXPECT_EQ(probe().events().back()["event"], "kept");
  EXPECT_TRUE(probe().events().back()["observedAfterDeadline"].get<bool>());
}

TEST_F(EventLog, GapIsLoggedOnlyBeyondCadencePlusTwoSecondsAndOncePerSample) {
  probe().startForDuration(900);
  dispatch::advanceVirtualTime(7.0);  // exactly the 5 s cadence plus 2 s: no gap
  probe().logObservationGap();
  auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "observation-gap"), 0);

  dispatch::sleepDevice(60);
  // The first signal logs the gap, 7 + 60 = 67 s after the last sample; the second finds it
  // already logged for that sample.
  probe().lockSignal("com.apple.springboard.lockstate", ordered_json::object());
  probe().lockSignal("com.apple.springboard.hasBlankedScreen", ordered_json::object());
  names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "observation-gap"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "lock-display-notification"), 2);
  const auto gap = std::find_if(probe().events().begin(), probe().events().end(),
                                [](const auto& record) { return record["event"] == "observation-gap"; });
  EXPECT_EQ((*gap)["details"]["cause"], "unknown-suspension-or-main-thread-delay");
  EXPECT_GT((*gap)["details"]["secondsSinceLastSample"].get<double>(), 60.0);
}

TEST_F(EventLog, ApplicationStateNotificationsAreRecordedWithStateDetails) {
  probe().startForDuration(900);
  runFor(5);
  ui::Application::shared().resignActive();
  ui::Application::shared().becomeActive();
  auto names = eventNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "UIApplicationWillResignActiveNotification"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "UIApplicationDidBecomeActiveNotification"), names.end());
  const auto& record = probe().events().back();
  // 0 is UIKit's active state.
  EXPECT_EQ(record["details"]["appState"], 0);
  EXPECT_TRUE(record["details"]["protectedDataAvailable"].get<bool>());

}

TEST_F(EventLog, NotificationAfterTheDeadlineIsRecordedThenStops) {
  probe().startForDuration(120);
  runFor(10);
  dispatch::sleepDevice(500);
  // Leaving the foreground posts the resign notification first. It is stored with its mark, then
  // the passed deadline stops the measurement, so no background event follows the stop.
  ui::Application::shared().enterBackground();
  EXPECT_FALSE(probe().running());
  const auto& events = probe().events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back()["event"], "stop");
  EXPECT_EQ(events.back()["details"]["reason"], "deadline-after-suspension");
  EXPECT_EQ(events[events.size() - 2]["event"], "UIApplicationWillResignActiveNotification");
  EXPECT_TRUE(events[events.size() - 2]["observedAfterDeadline"].get<bool>());
}

}  // namespace
}  // namespace orn::session::testing
