// Runner: the simulated Halvora. It launches as the app does, with whatever was injected into it
// at load (the probe arrives by LD_PRELOAD, as on the phone), and runs one drive, telling on its
// standard output what happens on its screen (see drive/host_output.h).
//
// Usage: Runner DRIVE_FILE
// Exit status: 0 every step ran as asked, 1 a step failed, 2 no drive could be read.

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/drive_runner.h"
#include "app/launch.h"
#include "app/launch_clock.h"
#include "app/one_core.h"
#include "app/screen_watch.h"
#include "drive/drive.h"
#include "drive/host_output.h"
#include "platform/bundle/bundle.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"

namespace {

constexpr int kDriveRan = 0;
constexpr int kStepFailed = 1;
constexpr int kNoDrive = 2;

nlohmann::ordered_json textOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

std::string infoText(std::string_view key) {
  const auto* value = orn::foundation::valueAs<orn::foundation::String>(
      orn::bundle::mainBundle()->objectForInfoDictionaryKey(key));
  return value ? value->utf8() : std::string();
}

nlohmann::ordered_json launchFacts(const orn::host::LaunchedHost& host, orn::host::DriveClock clock) {
  const orn::ui::Rect frame = host.window->frame();
  const orn::ui::EdgeInsets insets = host.window->safeAreaInsets();
  return {{"bundleIdentifier", textOrNull(orn::bundle::mainBundleIdentifier())},
          {"appVersion", infoText("CFBundleShortVersionString")},
          {"appBuild", infoText("CFBundleVersion")},
          {"clock", clock == orn::host::DriveClock::Real ? "real" : "virtual"},
          {"window",
           {{"width", frame.size.width},
            {"height", frame.size.height},
            {"safeAreaInsets",
             {{"top", insets.top}, {"left", insets.left}, {"bottom", insets.bottom}, {"right", insets.right}}}}}};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orn::host;
  if (argc != 2) {
    std::cerr << "usage: Runner DRIVE_FILE\n";
    return kNoDrive;
  }
  Drive drive;
  try {
    drive = loadDrive(argv[1]);
  } catch (const InvalidDrive& error) {
    std::cerr << "Runner: " << argv[1] << " is not a drive: " << error.what() << '\n';
    return kNoDrive;
  }

  if (drive.clock == DriveClock::Virtual) keepOnOneCore();
  LaunchedHost host = launchHost();
  // The first turn of the main loop, on the device's own clock: what was injected at load and
  // queued its start-up on the main queue starts now, as on the phone.
  orn::dispatch::runUntilIdle();
  // Nothing is scheduled any more, so the device can move to the virtual clock.
  if (drive.clock == DriveClock::Virtual) orn::dispatch::useVirtualClock();

  const LaunchClock clock;
  HostOutput output(std::cout, [&clock] { return clock.secondsSinceLaunch(); });
  output.emit(events::kLaunched, launchFacts(host, drive.clock));
  host.pipManager->setStateHandler(
      [&output](bool shown) { output.emit(events::kPictureInPicture, {{"active", shown}}); });
  orn::ui::Application::shared().becomeActive();
  ScreenWatch watch(output);
  return DriveRunner(drive, host, clock, watch, output).run() ? kDriveRan : kStepFailed;
}
