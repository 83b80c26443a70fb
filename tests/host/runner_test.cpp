// The Runner on its own, without the probe: its launch, its steps on the virtual and the real
// clock, and its output lines.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "drive/host_output.h"
#include "launch/host_process.h"
#include "launch/private_directory.h"
#include "launch/program_files.h"

namespace orn::host {
namespace {

using nlohmann::ordered_json;

// Starts the Runner as a process of its own on a drive written to a file, gathers each output line
// as JSON and compares the lines and the exit with what the drive's steps should cause. runDrive()
// does the whole run and returns only after the process has ended, so a test works on finished
// results. The lines keep their output order: front() is the launch line and back() the finished
// line with the run's counters. A drive the Runner refuses leaves no lines, so a test must know
// there are some before it takes either.
struct RunnerRun {
  HostExit exit;
  std::vector<ordered_json> lines;

  // Returns copies in output order, and an empty list for an event that did not occur, so a test
  // can also check for absence. Each line must have an "event" key, because operator[] on a const
  // JSON object may not be given a missing one.
  std::vector<ordered_json> events(std::string_view name) const {
    std::vector<ordered_json> found;
    for (const ordered_json& line : lines) {
      if (line["event"] == name) found.push_back(line);
    }
    return found;
  }
};

// The directory is declared before the process, so it is destroyed after it and the drive file
// stays in place for the whole run. All output is read before wait(), since a process whose output
// nobody takes could block and never exit. A line that does not parse fails the test, but reading
// goes on to the end.
RunnerRun runDrive(const std::string& driveText) {
  const PrivateDirectory directory;
  const auto file = directory.path() / "drive.json";
  writePrivateFile(file, driveText);
  // The empty LD_PRELOAD keeps a library named in the test's own environment from being loaded
  // into the Runner, which must run here without the probe.
  HostProcess runner({programFiles().runnerExecutable, {file.string()}, {{"LD_PRELOAD", ""}}});
  RunnerRun run;
  while (const auto line = runner.readLine()) {
    const auto parsed = parseHostLine(*line);
    EXPECT_TRUE(parsed.has_value()) << "not an output line: " << *line;
    if (parsed) run.lines.push_back(*parsed);
  }
  run.exit = runner.wait();
  return run;
}

TEST(RunnerTest, LaunchesAsItsBundleSaysAndRunsTheStepsUntilOneFails) {
  // The sixth step, index 5, asks for a button that nothing shows, so the drive ends there and the
  // step at 80 s is not run.
  const RunnerRun run = runDrive(R"({"format": "orrindel-drive/1", "steps": [
      {"at": 1, "host": "resign-active"},
      {"at": 2, "host": "enter-background"},
      {"at": 3, "host": "protected-data", "available": false},
      {"at": 4, "host": "sleep", "seconds": 60},
      {"at": 70, "host": "become-active"},
      {"at": 70, "tester": "tap", "button": "HV TEST"},
      {"at": 80, "host": "resign-active"}]})");

  EXPECT_TRUE(run.exit.exited);
  // The exit code tells the outcomes apart: 0 when all steps succeeded, 1 when a step failed, and
  // 2 when the file was refused as a drive.
  EXPECT_EQ(run.exit.code, 1);
  ASSERT_FALSE(run.lines.empty());
  const ordered_json& launched = run.lines.front();
  EXPECT_EQ(launched["event"], "launched");
  EXPECT_TRUE(launched["bundleIdentifier"].is_string());
  EXPECT_EQ(launched["appVersion"], "4.12.0");
  EXPECT_EQ(launched["appBuild"], "412");
  EXPECT_EQ(launched["clock"], "virtual");
  EXPECT_EQ(launched["window"]["width"], 390);
  EXPECT_EQ(launched["window"]["height"], 844);
  EXPECT_EQ(launched["window"]["safeAreaInsets"]["bottom"], 34);

  const std::vector<ordered_json> steps = run.events("step");
  // Five steps are reported as done, while the finished line counts six: the failed step is
  // included there but has a "step-failed" line in place of a "step" line.
  ASSERT_EQ(steps.size(), 5u);
  for (std::size_t index = 0; index < steps.size(); ++index) EXPECT_EQ(steps[index]["index"], index);
  // Device time goes on while it sleeps: the step after the sleep is at 70 s, not at 130 s.
  EXPECT_DOUBLE_EQ(steps[4]["t"].get<double>(), 70.0);
  EXPECT_EQ(steps[3]["step"], (ordered_json{{"at", 4.0}, {"host", "sleep"}, {"seconds", 60.0}}));

  const std::vector<ordered_json> failed = run.events("step-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["index"], 5);
  EXPECT_EQ(failed[0]["reason"], R"(no button ["HV TEST"] is shown; the buttons shown are [])");
  EXPECT_TRUE(run.events("button-appeared").empty());
  // The closing line is compared whole, apart from its time, which is copied from the line itself.
  // Object members of ordered_json compare in order, so a counter that is added, renamed or moved
  // must be changed here too. All counters are zero because no step started video, location,
  // images or warning views.
  EXPECT_EQ(run.lines.back(), (ordered_json{{"t", run.lines.back()["t"]},
                                            {"event", "finished"},
                                            {"ok", false},
                                            {"steps", 6},
                                            {"framesPushed", {{"floatingView", 0}, {"mapPreview", 0}}},
                                            {"channelTraffic", {{"sent", 0}, {"handled", 0}, {"answered", 0}}},
                                            {"locationUpdates", {{"deliveries", 0}, {"locations", 0}}},
                                            {"images", {{"made", 0}, {"missing", 0}}},
                                            {"warningViews", {{"shown", 0}, {"layouts", 0}}}}));
}

TEST(RunnerTest, WaitsForAButtonNoLongerThanAsked) {
  // The list names alternatives, any of which would end the wait, and the reason repeats them all.
  // The drive names no clock and so runs on the virtual one, where the failure comes at 0 + 600 s
  // without ten minutes of real waiting.
  const RunnerRun run = runDrive(R"({"format": "orrindel-drive/1", "steps": [
      {"at": 0, "tester": "wait-for-button", "button": ["HV TEST", "GỬI LẠI"], "within": 600}]})");

  const std::vector<ordered_json> failed = run.events("step-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["reason"], R"(no button ["HV TEST", "GỬI LẠI"] within 600 s; the buttons shown are [])");
  EXPECT_DOUBLE_EQ(failed[0]["t"].get<double>(), 600.0);
}

TEST(RunnerTest, DrivesItsVideoAsTheStepsSay) {
  // At 30 frames a second, each floating-view manager renders for 5 s, the first from 0 to 5 and
  // its replacement from 5 to 10: 150 + 150, and the burst of 20 makes 320. The preview is not
  // stopped by any step, so it runs until the failing step ends the drive at 12 s: 12 × 30 = 360.
  const RunnerRun run = runDrive(R"({"format": "orrindel-drive/1", "steps": [
      {"at": 0, "host": "frames-start"},
      {"at": 0, "host": "preview-frames-start"},
      {"at": 1, "host": "pip-start"},
      {"at": 5, "host": "replace-manager"},
      {"at": 10, "host": "frame-burst", "count": 20},
      {"at": 10, "host": "frames-stop"},
      {"at": 10, "host": "pip-stop"},
      {"at": 12, "host": "frames-rate", "fps": 15}]})");

  // 150 frames from each manager and the burst; the preview's until the end.
  EXPECT_EQ(run.lines.back()["framesPushed"], (ordered_json{{"floatingView", 320}, {"mapPreview", 360}}));
  std::vector<std::pair<double, bool>> shown;
  for (const ordered_json& line : run.events("picture-in-picture")) shown.emplace_back(line["t"], line["active"]);
  // The replacement shows its own window; the replaced one went with its manager.
  EXPECT_EQ(shown, (std::vector<std::pair<double, bool>>{{1, true}, {5, true}, {10, false}}));
  const std::vector<ordered_json> failed = run.events("step-failed");
  ASSERT_EQ(failed.size(), 1u);
  // frames-stop at 10 s ended the rendering, so the change of rate at 12 s has nothing to act on.
  EXPECT_EQ(failed[0]["reason"], "the floating-view manager is not rendering frames");
}

TEST(RunnerTest, UsesLocationDisplaySleepAndImagesAsTheStepsSay) {
  // The delegate changes fall on quarter seconds, between the deliveries on half seconds, so no
  // delivery coincides with a change. Twenty deliveries are due up to 10 s; those at 5.5, 6, 6.5,
  // 7, 7.5 and 8 s are lost, and 14 × 3 fixes gives 42 locations. The images step goes round its
  // three names six times, with {n} counting from 1: ic_camera, no_such_icon, poi_3, ic_camera,
  // no_such_icon, poi_6. That makes four and misses two.
  const RunnerRun run = runDrive(R"({"format": "orrindel-drive/1", "steps": [
      {"at": 0, "host": "location-start", "position": [21.003117, 105.820503], "speed": 12.5, "rate": 2, "fixes": 3,
       "background": true},
      {"at": 3.25, "host": "location-delegate", "delegate": "subclass"},
      {"at": 5.25, "host": "location-delegate", "delegate": "released"},
      {"at": 8.25, "host": "location-delegate", "delegate": "engine"},
      {"at": 10.25, "host": "location-stop"},
      {"at": 11, "host": "display-sleep", "target": "application", "value": true},
      {"at": 11, "host": "display-sleep", "target": "player", "value": false},
      {"at": 11, "host": "display-sleep", "target": "layer", "value": true},
      {"at": 12, "host": "images", "names": ["ic_camera", "no_such_icon", "poi_{n}"], "count": 6, "rate": 10},
      {"at": 12, "host": "images", "names": "icons/sign_60@2x.png", "source": "file"},
      {"at": 12, "host": "images", "names": ["cảnh báo tốc độ"], "source": "bundle-asset"},
      {"at": 13, "host": "channel-send", "channel": "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapOverlayRenderer.getCommonData",
       "payload": {"$raw": "DAIHAmE=", "size": 65537}},
      {"at": 14, "host": "location-stop"}]})");

  // Twice a second from 0.5 s to 10 s, save the six from 5.5 s to 8 s, which found no delegate.
  EXPECT_EQ(run.lines.back()["locationUpdates"], (ordered_json{{"deliveries", 14}, {"locations", 42}}));
  // Of the six, ic_camera twice, poi_3 and poi_6; then the file and the bundle's asset.
  EXPECT_EQ(run.lines.back()["images"], (ordered_json{{"made", 6}, {"missing", 2}}));
  EXPECT_EQ(run.lines.back()["channelTraffic"]["sent"], 1);
  const std::vector<ordered_json> failed = run.events("step-failed");
  ASSERT_EQ(failed.size(), 1u);
  // Index 12 is the second location-stop, which fails because the one at 10.25 s had already ended
  // the updates.
  EXPECT_EQ(failed[0]["index"], 12);
  EXPECT_EQ(failed[0]["reason"], "the host's location manager is not updating");
}

TEST(RunnerTest, ShowsChangesAndTakesAwayWarningViewsAsTheStepsSay) {
  // The crowd's rate ends at 3.01 s, just after its 120th layout at 3 s and before the next would
  // be due, so the count does not hang on which of two simultaneous events comes first. With the
  // 11 first layouts and the camera's extra one, the total is 11 + 1200 + 1 = 1212. The ten crowd
  // banners share one image, so it is counted once.
  const RunnerRun run = runDrive(R"({"format": "orrindel-drive/1", "steps": [
      {"at": 1, "host": "warning-view-show", "view": "camera", "labels": ["350 m", "Camera phạt nguội"],
       "icons": "icons/ic_camera@2x.png", "source": "file", "hiddenPart": {"icons": "icons/no_such.png"}},
      {"at": 1, "host": "warning-view-show", "view": "crowd", "count": 10, "labels": "3 mi", "icons": "sign_60",
       "layoutRate": 60},
      {"at": 2, "host": "warning-view-update", "view": "camera", "labels": "325 m", "inWindow": false},
      {"at": 3.01, "host": "warning-view-update", "view": "crowd", "layoutRate": 0},
      {"at": 4, "host": "warning-view-hide", "view": "crowd"},
      {"at": 5, "host": "warning-view-update", "view": "crowd", "hidden": true}]})");

  const std::vector<ordered_json> failed = run.events("step-failed");
  ASSERT_EQ(failed.size(), 1u);
  // The crowd was taken away at 4 s, so its name is unknown again when the update at 5 s asks for
  // it.
  EXPECT_EQ(failed[0]["index"], 5);
  EXPECT_EQ(failed[0]["reason"], R"(the host shows no warning view "crowd")");
  // Each view laid out by the display pass when it came, the crowd 60 times a second for 2 s, the
  // camera once more by the host when it left the window.
  EXPECT_EQ(run.lines.back()["warningViews"], (ordered_json{{"shown", 11}, {"layouts", 11 + 10 * 120 + 1}}));
  // The camera's file and the crowd's asset; the hidden part's file is missing.
  EXPECT_EQ(run.lines.back()["images"], (ordered_json{{"made", 2}, {"missing", 1}}));
}

TEST(RunnerTest, RunsOnTheRealClockWhenAsked) {
  const RunnerRun run = runDrive(R"({"format": "orrindel-drive/1", "clock": "real", "steps": [
      {"at": 0, "host": "frames-start"},
      {"at": 0, "host": "preview-frames-start"},
      {"at": 0.3, "host": "resign-active"}]})");

  EXPECT_EQ(run.exit.code, 0);
  ASSERT_EQ(run.events("step").size(), 3u);
  // Only lower bounds are checked on the real clock: a step may run late on a busy machine, and
  // the number of frames rendered in 0.3 s depends on scheduling.
  EXPECT_GE(run.events("step")[2]["t"].get<double>(), 0.3);
  EXPECT_EQ(run.lines.front()["clock"], "real");
  EXPECT_EQ(run.lines.back()["ok"], true);
  // The render threads kept their own pace meanwhile.
  EXPECT_GT(run.lines.back()["framesPushed"]["floatingView"].get<int>(), 0);
  EXPECT_GT(run.lines.back()["framesPushed"]["mapPreview"].get<int>(), 0);
}

TEST(RunnerTest, RefusesAFileThatIsNotADriveWithoutLaunching) {
  // "fly" is no host step, so the file is refused while it is read, and not even a "launched" line
  // is written.
  const RunnerRun run = runDrive(R"({"format": "orrindel-drive/1", "steps": [{"at": 0, "host": "fly"}]})");

  EXPECT_TRUE(run.exit.exited);
  EXPECT_EQ(run.exit.code, 2);
  EXPECT_TRUE(run.lines.empty());
}

}  // namespace
}  // namespace orn::host
