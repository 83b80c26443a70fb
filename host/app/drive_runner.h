#pragma once
// Runs a drive in the launched host: each step at its time, the main loop running in between,
// the screen watched after every item the loop runs, and a line of host output for every step.
// The host's own actions go to the host's objects (its floating-view manager, which a step may
// replace, its map preview, channels, location engine, junction video, images and warning views); the device's
// fixes for the location engine come from the Runner's location feed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/launch.h"
#include "app/launch_clock.h"
#include "app/hostile_host.h"
#include "app/location_feed.h"
#include "app/lock_screen.h"
#include "app/screen_watch.h"
#include "drive/drive.h"
#include "drive/host_output.h"

namespace orn::host {

class DriveRunner {
 public:
  DriveRunner(const Drive& drive, LaunchedHost& host, const LaunchClock& clock, ScreenWatch& watch, HostOutput& output);

  // Runs the steps in order until one fails; reports "finished" with the frames the host pushed.
  // True when every step ran as asked. Main thread.
  bool run();

 private:
  // Runs the main loop until `done` holds, or until `secondsSinceLaunch` when it does not; false
  // when the loop could not get there in real time.
  bool runLoop(double secondsSinceLaunch, const std::function<bool()>& done);

  // Each returns why the step failed, or nothing when it ran as asked.
  std::optional<std::string> perform(const BecomeActive&);
  std::optional<std::string> perform(const ResignActive&);
  std::optional<std::string> perform(const EnterBackground&);
  std::optional<std::string> perform(const SetProtectedData& step);
  std::optional<std::string> perform(const SleepDevice& step);
  std::optional<std::string> perform(const SetNetwork& step);
  std::optional<std::string> perform(const TurnHostile&);
  std::optional<std::string> perform(const StartPictureInPicture&);
  std::optional<std::string> perform(const StopPictureInPicture&);
  std::optional<std::string> perform(const StartFrames& step);
  std::optional<std::string> perform(const ChangeFrameRate& step);
  std::optional<std::string> perform(const StopFrames&);
  std::optional<std::string> perform(const PushFrameBurst& step);
  std::optional<std::string> perform(const ReplaceManager&);
  std::optional<std::string> perform(const ReplaceLayer&);
  std::optional<std::string> perform(const StartPreviewFrames& step);
  std::optional<std::string> perform(const StopPreviewFrames&);
  std::optional<std::string> perform(const SendOnChannel& step);
  std::optional<std::string> perform(const SetChannelHandler& step);
  // The phone's lock and screen (lock_screen_steps.cpp).
  std::optional<std::string> perform(const LockPhone& step);
  std::optional<std::string> perform(const UnlockPhone&);
  std::optional<std::string> perform(const BlankScreen& step);
  std::optional<std::string> perform(const WakeScreen&);
  // Lets the screen go dark, then puts the device to sleep for `seconds`, if given.
  std::optional<std::string> sleepOnceDark(const std::optional<double>& seconds);
  // The host's location engine (location_steps.cpp).
  std::optional<std::string> perform(const StartLocation& step);
  std::optional<std::string> perform(const StopLocation&);
  std::optional<std::string> perform(const ChangeLocationDelegate& step);
  // Display sleep and images (sleep_and_image_steps.cpp).
  std::optional<std::string> perform(const SetDisplaySleep& step);
  std::optional<std::string> perform(const MakeImages& step);
  static HostImages::Source imageSource(MakeImages::Source source);
  // The host's warning views (warning_view_steps.cpp).
  std::optional<std::string> perform(const ShowWarningView& step);
  std::optional<std::string> perform(const UpdateWarningView& step);
  std::optional<std::string> perform(const HideWarningView& step);
  // The icons, asked of the image factories now.
  std::vector<runtime::Id> icons(const std::vector<std::string>& names, MakeImages::Source source);
  std::optional<std::string> perform(const TapButton& step);
  std::optional<std::string> perform(const ChooseAlertAction& step);
  std::optional<std::string> perform(const ExpectAlert& step);
  std::optional<std::string> perform(const WaitForButton& step);

  const Drive& drive_;
  LaunchedHost& host_;
  std::uint64_t framesOfReplacedManagers_ = 0;
  const LaunchClock& clock_;
  ScreenWatch& watch_;
  HostOutput& output_;
  LockScreen lockScreen_;  // the phone's own, announced by the system to whoever listens
  LocationFeed locationFeed_;  // the device's fixes for the host's location manager
  std::unique_ptr<HostileHost> hostile_;  // once the drive turns the host hostile
};

}  // namespace orn::host
