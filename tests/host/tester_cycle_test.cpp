// The tester's cycle as a drive: what it asks of the menu, and when.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/tester_cycle.h"

namespace orn::host::cycle {
namespace {

constexpr const char* kServer = "probe.example.test";

std::vector<Step> stepsAt(const Drive& drive, double at) {
  std::vector<Step> steps;
  for (const Step& step : drive.steps) {
    if (step.at == at) steps.push_back(step);
  }
  return steps;
}

TEST(TesterCycleTest, StartsFromTheConsentMenuAndReadsTheStatusOnceTheReportHasLeft) {
  const Drive drive = testerCycleDrive({15, std::nullopt, DriveClock::Virtual, kServer});

  ASSERT_EQ(drive.steps.size(), 8u);
  const auto& consent = std::get<ExpectAlert>(drive.steps[2].action);
  EXPECT_EQ(consent.message, consentText(kServer) + "\n\nChưa có báo cáo chờ gửi.");
  EXPECT_EQ(consent.actions, (std::vector<std::string>{"Đồng ý đo & gửi — 30 phút", "Đồng ý đo & gửi — 15 phút",
                                                       "Đồng ý đo & gửi — 60 phút", "Đồng ý đo & gửi — 2 phút", "Đóng"}));
  EXPECT_EQ(drive.steps[3], (Step{0, ChooseAlertAction{"Đồng ý đo & gửi — 15 phút"}}));
  // Nothing happens between the start and the deadline, then the wait for the upload begins.
  EXPECT_EQ(drive.steps[4], (Step{900, WaitForButton{{"HV TEST", "GỬI LẠI"}, kUploadWaitSeconds}}));
  // The cycle's file stays within the format's limits.
  EXPECT_EQ(parseDrive(writeDrive(drive)), drive);
}

TEST(TesterCycleTest, AnEarlyStopChoosesStopAndSendAtThatSecond) {
  const Drive drive = testerCycleDrive({2, 30, DriveClock::Real, kServer});

  EXPECT_EQ(drive.clock, DriveClock::Real);
  const std::vector<Step> atThirty = stepsAt(drive, 30);
  ASSERT_EQ(atThirty.size(), 7u);
  EXPECT_EQ(atThirty[0].action, Action(TapButton{{"ĐANG ĐO"}}));
  EXPECT_EQ(std::get<ExpectAlert>(atThirty[1].action).actions, (std::vector<std::string>{"Dừng và gửi ngay", "Đóng"}));
  EXPECT_EQ(atThirty[2].action, Action(ChooseAlertAction{"Dừng và gửi ngay"}));
  EXPECT_TRUE(stepsAt(drive, 120).empty());
}

TEST(TesterCycleTest, RefusesWhatTheMenuCannotDo) {
  EXPECT_THROW(testerCycleDrive({3, std::nullopt, DriveClock::Virtual, kServer}), std::invalid_argument);
  for (const double stop : {0.0, -5.0, 120.0, 500.0}) {
    EXPECT_THROW(testerCycleDrive({2, stop, DriveClock::Virtual, kServer}), std::invalid_argument) << stop;
  }
}

TEST(TesterCycleTest, TheStatusIsWhatFollowsTheConsentText) {
  const std::string status = "Máy chủ đang đầy. Log còn trong RAM; bấm Gửi lại.";
  EXPECT_EQ(statusInMenuMessage(consentText(kServer) + "\n\n" + status, kServer), status);
  EXPECT_EQ(statusInMenuMessage(consentText("other.example") + "\n\n" + status, kServer), std::nullopt);
  EXPECT_EQ(statusInMenuMessage(status, kServer), std::nullopt);
}

}  // namespace
}  // namespace orn::host::cycle
