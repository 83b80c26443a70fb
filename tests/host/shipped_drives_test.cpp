// The drives in drives/: each is a drive the Runner accepts, with the measurement its name says,
// the host's video, location, display-sleep settings, images, warning views and channels running
// through it, and the early stop the command makes of the 2-minute one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>

#include "drive/channel_payload.h"
#include "drive/drive.h"
#include "drive/tester_cycle.h"
#include "launch/shipped_drives.h"

namespace orn::host {
namespace {

template <class Kind>
bool has(const Drive& drive) {
  return std::ranges::any_of(drive.steps, [](const Step& step) { return std::holds_alternative<Kind>(step.action); });
}

TEST(ShippedDrivesTest, EachLengthHasARealisticDrive) {
  for (const int minutes : cycle::kMenuMinutes) {
    SCOPED_TRACE(minutes);
    const Drive drive = loadDrive(shippedDriveFor(minutes));
    EXPECT_EQ(drive.clock, DriveClock::Virtual);
    const auto measurement = cycle::measurementIn(drive);
    ASSERT_TRUE(measurement.has_value());
    EXPECT_EQ(measurement->minutes, minutes);
    EXPECT_EQ(drive.steps.front().action, Action(StartFrames{30}));
    EXPECT_TRUE(has<StartPreviewFrames>(drive));
    EXPECT_TRUE(has<StartPictureInPicture>(drive));
    EXPECT_TRUE(has<StopPictureInPicture>(drive));
    // Every kind of runtime evidence: location, display sleep, images, warning views, raw
    // car-display messages.
    EXPECT_TRUE(has<StartLocation>(drive));
    EXPECT_TRUE(has<StopLocation>(drive));
    EXPECT_TRUE(has<ChangeLocationDelegate>(drive));
    EXPECT_TRUE(has<SetDisplaySleep>(drive));
    EXPECT_TRUE(has<MakeImages>(drive));
    EXPECT_TRUE(has<ShowWarningView>(drive));
    EXPECT_TRUE(has<UpdateWarningView>(drive));
    EXPECT_TRUE(has<HideWarningView>(drive));
    EXPECT_TRUE(std::ranges::any_of(drive.steps, [](const Step& step) {
      const auto* send = std::get_if<SendOnChannel>(&step.action);
      return send != nullptr && payload::isRaw(send->payload);
    }));
    // The tester reads the menu once the measurement is over.
    EXPECT_EQ(drive.steps.back(), (Step{measurement->startAt + minutes * 60.0, ChooseAlertAction{"Đóng"}}));
  }
}

TEST(ShippedDrivesTest, TheEarlyStopIsTheTwoMinuteDriveStoppedAfterThirtySeconds) {
  const Drive stopEarly = loadDrive(shippedDrivesDirectory() / "stop-early.json");
  EXPECT_EQ(stopEarly, cycle::stoppedEarly(loadDrive(shippedDriveFor(2)), 30));
}

TEST(ShippedDrivesTest, EveryFileThereIsADriveThatStartsAMeasurement) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shippedDrivesDirectory())) {
    SCOPED_TRACE(entry.path().string());
    ++files;
    EXPECT_EQ(entry.path().extension(), ".json");
    EXPECT_TRUE(cycle::measurementIn(loadDrive(entry.path())).has_value());
  }
  // One for each length, the early stop, the warnings drive and the flood.
  EXPECT_EQ(files, std::size(cycle::kMenuMinutes) + 3);
}

}  // namespace
}  // namespace orn::host
