// The tester's cycle in a drive: which measurement it starts, and how an early stop changes it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/tester_cycle.h"

namespace orn::host::cycle {
namespace {

// Gives hand-built drives to measurementIn() and stoppedEarly() and compares whole results, then
// takes the status out of menu messages with statusInMenuMessage(). twoMinuteDrive() builds a new
// drive on each call, so a test can erase steps without touching another's. kServer is the server
// name that the message test puts into the consent text.
constexpr const char* kServer = "probe.example.test";

// Host steps around a 2-minute measurement started at 5 s: one before the start, one at 30 s and
// one at 100 s, then the closing read of the menu at the deadline.
Drive twoMinuteDrive() {
  // The menu is opened twice at 5 s, first to close it and then to start, so a search for the
  // measurement must pass over a chosen action that starts nothing.
  return Drive{DriveClock::Virtual,
               {
                   {0, StartFrames{30}},
                   {5, TapButton{{"HV TEST"}}},
                   {5, ChooseAlertAction{"Đóng"}},
                   {5, TapButton{{"HV TEST"}}},
                   {5, ChooseAlertAction{startActionTitle(2)}},
                   {30, StartPictureInPicture{}},
                   {100, StopPictureInPicture{}},
                   {125, WaitForButton{{"HV TEST"}, 300}},
               }};
}

TEST(TesterCycleTest, TheMeasurementIsTheFirstStartActionChosen) {
  EXPECT_EQ(measurementIn(twoMinuteDrive()), (Measurement{5, 2}));
  Drive none = twoMinuteDrive();
  // Index 4 is the start action. The "Đóng" at index 2 remains and must not be taken for a start.
  none.steps.erase(none.steps.begin() + 4);
  EXPECT_EQ(measurementIn(none), std::nullopt);
}

TEST(TesterCycleTest, AnEarlyStopKeepsTheEarlierStepsAndStopsFromTheMenu) {
  // The stop counts from the start of the measurement: 5 + 25 = 30 s. Steps from that moment on
  // are dropped, including the picture-in-picture start at exactly 30 s, and the stop through the
  // menu takes their place.
  const Drive drive = stoppedEarly(twoMinuteDrive(), 25);

  const std::vector<Step> expected{
      {0, StartFrames{30}},
      {5, TapButton{{"HV TEST"}}},
      {5, ChooseAlertAction{"Đóng"}},
      {5, TapButton{{"HV TEST"}}},
      {5, ChooseAlertAction{"Đồng ý đo & gửi — 2 phút"}},
      {30, TapButton{{"ĐANG ĐO"}}},
      {30, ExpectAlert{"Thu dữ liệu Halvora", std::nullopt, std::nullopt,
                       std::vector<std::string>{"Dừng và gửi ngay", "Đóng"}}},
      {30, ChooseAlertAction{"Dừng và gửi ngay"}},
      {30, WaitForButton{{"HV TEST", "GỬI LẠI"}, kUploadWaitSeconds}},
      {30, TapButton{{"HV TEST", "GỬI LẠI"}}},
      {30, ExpectAlert{"Thu dữ liệu Halvora", std::nullopt, consentTextBeforeServer(), std::nullopt}},
      {30, ChooseAlertAction{"Đóng"}},
  };
  EXPECT_EQ(drive.steps, expected);
  // The shortened drive must also survive being written and parsed again without a change.
  EXPECT_EQ(parseDrive(writeDrive(drive)), drive);
}

TEST(TesterCycleTest, RefusesAStopTheMeasurementCannotHave) {
  // The stop must lie strictly between 0 and the measurement's 120 s; both ends are refused.
  for (const double stop : {0.0, -5.0, 120.0, 500.0}) {
    EXPECT_THROW(stoppedEarly(twoMinuteDrive(), stop), std::invalid_argument) << stop;
  }
  EXPECT_THROW(stoppedEarly(Drive{DriveClock::Virtual, {{0, StartFrames{30}}}}, 30), std::invalid_argument);
}

TEST(TesterCycleTest, TheStatusIsWhatFollowsTheConsentText) {
  const std::string status = "Máy chủ đang đầy. Log còn trong RAM; bấm Gửi lại.";
  // The status is found only behind the consent text for the same server and a blank line. Another
  // server's text, or a status alone, gives no value.
  EXPECT_EQ(statusInMenuMessage(consentText(kServer) + "\n\n" + status, kServer), status);
  EXPECT_EQ(statusInMenuMessage(consentText("other.example") + "\n\n" + status, kServer), std::nullopt);
  EXPECT_EQ(statusInMenuMessage(status, kServer), std::nullopt);
  EXPECT_TRUE(consentText(kServer).starts_with(consentTextBeforeServer() + kServer + ")"));
}

}  // namespace
}  // namespace orn::host::cycle
