// The tester's whole cycle end to end: `orrindel drive` launches the simulated host with the real
// probe injected by LD_PRELOAD, taps through its menu, and the report reaches the drive's
// embedded HTTPS receiver.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temporary_directory.h"

namespace {

using nlohmann::json;
using orn::support::ProgramResult;

constexpr int kNoFloatingControl = 4;

const std::vector<std::string> kReportKeys{
    "tool",          "version",         "hardwareModel", "iOSVersion",         "session",     "pid",
    "startedAt",     "stoppedAt",       "stopReason",    "appVersion",         "appBuild",    "samples",
    "events",        "lockProbe",       "viewSnapshots", "candidateClasses",   "warningTrace", "pipeline",
    "helperWarningTrace", "timeline",   "passiveRuntime", "cpuBasis",          "gpsChanged",  "assertionAcquired",
    "gpuMeasured",   "fpsMeasured",     "limits",        "interpretation"};

class DriveTest : public ::testing::Test {
 protected:
  ProgramResult drive(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {ORRINDEL_TOOL, "drive"});
    return orn::support::runProgram(arguments);
  }

  // A drive that saves its report, which must have been delivered.
  json deliveredReport(const std::vector<std::string>& arguments) {
    std::vector<std::string> withSave = arguments;
    withSave.insert(withSave.end(), {"--save-report", reportFile().string()});
    const ProgramResult result = drive(withSave);
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("Status: Đã gửi log lên máy chủ. Bạn không cần lấy file.\n"), std::string::npos)
        << result.standardOutput;
    std::ifstream file(reportFile());
    std::stringstream contents;
    contents << file.rdbuf();
    return json::parse(contents.str());
  }

  std::filesystem::path reportFile() const { return directory_.path() / "report.json"; }

  static std::vector<std::string> eventNames(const json& report) {
    std::vector<std::string> names;
    for (const json& event : report["events"]) names.push_back(event["event"].get<std::string>());
    return names;
  }

 private:
  orn::support::TemporaryDirectory directory_;
};

TEST_F(DriveTest, ATwoMinuteDriveDeliversAWholeReport) {
  const json report = deliveredReport({"--minutes", "2"});

  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  std::vector<std::string> expected = kReportKeys;
  std::ranges::sort(keys);
  std::ranges::sort(expected);
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(report["stopReason"] == "capture-deadline" || report["stopReason"] == "deadline-or-clock-ended")
      << report["stopReason"];
  EXPECT_EQ(report["limits"]["durationSeconds"], 120);
  EXPECT_EQ(report["appVersion"], "4.12.0");
  EXPECT_EQ(report["appBuild"], "412");

  const std::vector<std::string> events = eventNames(report);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "start");
  EXPECT_EQ(events.back(), "stop");

  const json& samples = report["samples"];
  ASSERT_EQ(samples.size(), 24u);
  for (std::size_t index = 0; index < samples.size(); ++index) {
    EXPECT_NEAR(samples[index]["elapsed"].get<double>(), 5.0 * static_cast<double>(index), 1e-6) << index;
  }
}

TEST_F(DriveTest, StoppingEarlySendsTheReportThen) {
  const json report = deliveredReport({"--minutes", "2", "--stop-after", "30"});

  EXPECT_EQ(report["stopReason"], "manual-upload");
  EXPECT_EQ(report["events"].back()["event"], "stop");
  EXPECT_EQ(report["events"].back()["details"]["reason"], "manual-upload");
  for (const json& sample : report["samples"]) EXPECT_LE(sample["elapsed"].get<double>(), 30.0 + 1e-6);
}

TEST_F(DriveTest, AnHourLongDriveKeepsSampling) {
  const json report = deliveredReport({"--minutes", "60"});

  EXPECT_EQ(report["samples"].size(), 140u);
  EXPECT_EQ(report["stopReason"], "capture-deadline");
  EXPECT_EQ(report["limits"]["durationSeconds"], 3600);
}

TEST_F(DriveTest, TheProbeStaysInertInAnotherApp) {
  const ProgramResult result =
      drive({"--bundle-id", "com.example.other", "--save-report", reportFile().string()});

  EXPECT_EQ(result.exitCode, kNoFloatingControl) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("No floating control appeared"), std::string::npos) << result.standardOutput;
  EXPECT_FALSE(std::filesystem::exists(reportFile()));
}

}  // namespace
