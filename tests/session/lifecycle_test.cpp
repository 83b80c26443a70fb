/*
 * Drives whole measurements on a virtual clock and checks when samples are taken, when a
 * measurement ends and which reason its last event gives. Each test starts the shared probe, moves
 * time on with runFor() or sleepDevice(), and then reads the samples and events the probe has
 * kept. Running time fires the timers, whereas device sleep moves only the continuous clock, and
 * several tests rest on that difference. The fixture returns the probe to idle between tests,
 * because all of them use the same instance.
 */
#include <cmath>

#include "probe_fixture.h"

namespace orn::session::testing {
namespace {

using nlohmann::ordered_json;

class Lifecycle : public ProbeTest {};

TEST_F(Lifecycle, TwoMinuteMeasurementSamplesEveryFiveSecondsUntilTheDeadline) {
  probe().startForDuration(120);
  ASSERT_TRUE(probe().running());
  runFor(125);
  EXPECT_FALSE(probe().running());

  const auto& samples = probe().samples();
  // Samples fall at 0, 5, … 115 s, which is 120 / 5 = 24. The deadline at 120 s ends the
  // measurement without adding a 25th.
  ASSERT_EQ(samples.size(), 24u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_NEAR(samples[i]["elapsed"].get<double>(), 5.0 * static_cast<double>(i), 1e-6);
    EXPECT_EQ(samples[i]["healthIntervalSeconds"], 5.0);
    EXPECT_TRUE(samples[i]["detailCapture"].get<bool>());
  }
  // The first sample has no predecessor, so there is no interval over which to work out CPU use or
  // to compare anything.
  EXPECT_TRUE(samples[0]["cpuPercent"].is_null());
  EXPECT_FALSE(samples[0]["comparableInterval"].get<bool>());

  const auto names = eventNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.front(), "start");
  EXPECT_EQ(names.back(), "stop");
  const std::string reason = probe().events().back()["details"]["reason"];
  // The sampler and the deadline task both fall due at 120 s. Either may run first and stop the
  // measurement, so both reasons are accepted.
  EXPECT_TRUE(reason == "capture-deadline" || reason == "deadline-or-clock-ended") << reason;
  EXPECT_EQ(probe().events().front()["details"]["durationSeconds"], 120.0);
}

TEST_F(Lifecycle, SixtyMinuteMeasurementSwitchesToSparseSamplingAfterDetailCapture) {
  probe().startForDuration(3600);
  runFor(60);
  ASSERT_TRUE(probe().timer());
  EXPECT_EQ(probe().timer()->interval(), 5.0);
  EXPECT_EQ(probe().timer()->tolerance(), 1.0);
  runFor(70);
  ASSERT_TRUE(probe().timer());
  EXPECT_EQ(probe().timer()->interval(), 30.0);
  EXPECT_EQ(probe().timer()->tolerance(), 5.0);
  runFor(3500);
  EXPECT_FALSE(probe().running());

  // The count fits a switch at 120 s: 120 / 5 = 24 dense samples, then (3600 − 120) / 30 = 116
  // sparse ones, 140 in all.
  EXPECT_EQ(probe().samples().size(), 140u);
  EXPECT_LE(probe().events().size(), 256u);
  const auto names = eventNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "detail-capture-ended"), names.end());
  EXPECT_EQ(probe().events().back()["details"]["reason"], "capture-deadline");
  const auto& last = probe().samples().back();
  EXPECT_EQ(last["healthIntervalSeconds"], 30.0);
  EXPECT_FALSE(last["detailCapture"].get<bool>());
}

TEST_F(Lifecycle, DeviceSleepAcrossTheDeadlineEndsAtTheNextCheckWithOneGapEvent) {
  probe().startForDuration(900);
  runFor(100);
  dispatch::sleepDevice(1000);  // continuous time passes the deadline; uptime and timers do not
  // Called directly with no time run after the sleep, so this check and not a timer is the first
  // to notice that 100 + 1000 s is past the 900 s deadline.
  probe().lockSignal("com.apple.springboard.lockstate", {{"state", 0}});
  EXPECT_FALSE(probe().running());
  const auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "observation-gap"), 1);
  EXPECT_EQ(probe().events().back()["details"]["reason"], "deadline-after-lock-notification");
}

TEST_F(Lifecycle, TimerAfterSleepStopsWithTheSamplersReason) {
  probe().startForDuration(900);
  runFor(100);
  dispatch::sleepDevice(1000);
  // Ten seconds are enough for the next sampling tick. The deadline task counts uptime and still
  // has about 800 s to go, so the sampler is what ends the measurement.
  runFor(10);
  EXPECT_FALSE(probe().running());
  const auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "observation-gap"), 1);
  EXPECT_EQ(probe().events().back()["details"]["reason"], "deadline-or-clock-ended");
}

TEST_F(Lifecycle, OldDeferredTasksDoNotDisturbARestartedMeasurement) {
  probe().startForDuration(900);
  runFor(30);
  probe().stop("manual-upload");
  ASSERT_TRUE(dispatch::runUntil([] { return !ORNProbe::shared().saving(); }));
  ORNReportUpload::shared().discard();
  probe().startForDuration(900);
  ASSERT_TRUE(probe().running());
  // The first measurement began 30 s before the second, so its task for 120 s falls due 90 s into
  // the second. The second's own switch is not due within these 100 s, so any switch seen would
  // come from the old task.
  runFor(100);  // the first measurement's detail-end task falls due here
  ASSERT_TRUE(probe().running());
  EXPECT_EQ(probe().timer()->interval(), 5.0);
  const auto names = eventNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), "detail-capture-ended"), names.end());
}

TEST_F(Lifecycle, StartIsRefusedWhileRunningAndDurationsAreValidated) {
  probe().startForDuration(600);
  ASSERT_TRUE(probe().running());
  // 600 s is not among the accepted lengths and is replaced by 1800 s, both in the probe and in
  // the start event.
  EXPECT_EQ(probe().duration(), 1800.0);
  EXPECT_EQ(probe().events().front()["details"]["durationSeconds"], 1800.0);
  // Copies taken before the second start, so that the comparisons show whether the refused call
  // changed anything.
  const auto run = probe().run();
  const auto session = probe().session();
  probe().startForDuration(120);
  EXPECT_EQ(probe().run(), run);
  EXPECT_EQ(probe().session(), session);
  EXPECT_EQ(probe().duration(), 1800.0);
  ASSERT_TRUE(session.has_value());
  // 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(session->size(), 36u);
  EXPECT_EQ(session->find_first_of("abcdef"), std::string::npos) << "canonical upper-case UUID text";
}

TEST_F(Lifecycle, UnreadableClockRefusesTheStartWithTheMessage) {
  // A zero denominator leaves no way to turn clock ticks into seconds, so the start has to be
  // refused before anything runs.
  dispatch::setTimebase({1, 0});
  probe().startForDuration(120);
  EXPECT_FALSE(probe().running());
  auto alert = ui::tester::presentedAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "HV TEST");
  EXPECT_EQ(alert->message, "Không đọc được đồng hồ đo. Thử mở lại Halvora.");
  // Put back before the fixture's tear-down, which runs the queue again and closes the alert.
  dispatch::setTimebase({1, 1});
}

// The fixture depends on this too: settle() calls stop() on a probe that is usually idle already.
TEST_F(Lifecycle, StopWhenIdleDoesNothing) {
  const auto before = probe().events();
  probe().stop("manual-upload");
  EXPECT_FALSE(probe().saving());
  EXPECT_EQ(probe().events(), before);
}

}  // namespace
}  // namespace orn::session::testing
