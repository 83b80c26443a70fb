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
#include "receiver/loopback_receiver.h"
#include "launch/private_directory.h"
#include "receiver/upload_verification.h"

namespace {

using nlohmann::json;
using orn::support::ProgramResult;

constexpr int kNotDelivered = 1;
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

  struct Delivered {
    json report;
    std::string output;  // what the drive printed
  };

  // A drive that saves its report, which must have been delivered.
  Delivered deliver(const std::vector<std::string>& arguments) {
    std::vector<std::string> withSave = arguments;
    withSave.insert(withSave.end(), {"--save-report", reportFile().string()});
    const ProgramResult result = drive(withSave);
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("Status: Đã gửi log lên máy chủ. Bạn không cần lấy file.\n"), std::string::npos)
        << result.standardOutput;
    std::ifstream file(reportFile());
    std::stringstream contents;
    contents << file.rdbuf();
    return {json::parse(contents.str()), result.standardOutput};
  }

  // Whether `texts` appear in `output` in this order.
  static bool appearInOrder(const std::string& output, const std::vector<std::string>& texts) {
    std::size_t from = 0;
    for (const std::string& text : texts) {
      from = output.find(text, from);
      if (from == std::string::npos) return false;
      from += text.size();
    }
    return true;
  }

  std::filesystem::path reportFile() const { return directory_.path() / "report.json"; }

  // A drive that reports to `receiver`, whose code the command reads from a file.
  ProgramResult driveTo(orn::receiver::LoopbackReceiver& receiver, const std::string& code) {
    const auto codeFile = receiver.directory() / "upload-code";
    orn::host::writePrivateFile(codeFile, code + "\n");
    ProgramResult result = drive({"--receiver", receiver.receiver().endpoint(), "--ca-file", receiver.caFile().string(),
                                  "--code-file", codeFile.string()});
    EXPECT_EQ(result.standardOutput.find(code), std::string::npos) << "the upload code was printed";
    EXPECT_EQ(result.standardError.find(code), std::string::npos) << "the upload code was printed";
    return result;
  }

  static std::vector<std::string> eventNames(const json& report) {
    std::vector<std::string> names;
    for (const json& event : report["events"]) names.push_back(event["event"].get<std::string>());
    return names;
  }

 private:
  orn::host::PrivateDirectory directory_;
};

TEST_F(DriveTest, ATwoMinuteDriveDeliversAWholeReport) {
  const auto [report, output] = deliver({"--minutes", "2"});

  // The control over a 390 × 844 window with a bottom safe area of 34, titled by the probe's state.
  EXPECT_TRUE(appearInOrder(output, {R"(button "HV TEST" appeared at (298, 728), 82 × 44)", R"(button "ĐANG ĐO")",
                                     R"(button "ĐANG GOM")", R"(button "ĐANG GỬI")", R"(button "HV TEST")"}))
      << output;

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
  const json report = deliver({"--minutes", "2", "--stop-after", "30"}).report;

  EXPECT_EQ(report["stopReason"], "manual-upload");
  EXPECT_EQ(report["events"].back()["event"], "stop");
  EXPECT_EQ(report["events"].back()["details"]["reason"], "manual-upload");
  for (const json& sample : report["samples"]) EXPECT_LE(sample["elapsed"].get<double>(), 30.0 + 1e-6);
}

TEST_F(DriveTest, AnHourLongDriveKeepsSampling) {
  const json report = deliver({"--minutes", "60"}).report;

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

TEST_F(DriveTest, AnotherReceiverGetsTheReportWhenAsked) {
  const std::string code = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver(code);

  const ProgramResult result = driveTo(receiver, code);

  EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
  const auto uploads = receiver.receiver().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(json::parse(uploads[0].body)["limits"]["durationSeconds"], 120);
}

TEST_F(DriveTest, AReportTheReceiverRefusesIsHeldAndNotDelivered) {
  const std::string code = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver(code);
  receiver.receiver().setResponder([](const orn::receiver::ReceivedUpload&) {
    return orn::receiver::ReceiverReply{507, R"({"ok":false})", {}};
  });

  const ProgramResult result = driveTo(receiver, code);

  EXPECT_EQ(result.exitCode, kNotDelivered) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("button \"GỬI LẠI\""), std::string::npos) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("Status: Máy chủ đang đầy. Log còn trong RAM; bấm Gửi lại."), std::string::npos)
      << result.standardOutput;
}

}  // namespace
