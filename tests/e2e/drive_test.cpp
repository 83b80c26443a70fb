// The tester's whole cycle end to end: `orrindel drive` launches the simulated host with the real
// probe injected by LD_PRELOAD, taps through its menu, and the report reaches the drive's
// embedded HTTPS receiver.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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
    return {json::parse(savedReport()), result.standardOutput};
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

  std::string savedReport() const {
    std::ifstream file(reportFile(), std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
  }

  static std::filesystem::path shippedDrive(const std::string& name) {
    return std::filesystem::path(ORRINDEL_DRIVES) / name;
  }

  // A drive that reports to `receiver`, whose code the command reads from a file.
  ProgramResult driveTo(orn::receiver::LoopbackReceiver& receiver, const std::string& code,
                        const std::vector<std::string>& more = {}) {
    const auto codeFile = receiver.directory() / "upload-code";
    orn::host::writePrivateFile(codeFile, code + "\n");
    std::vector<std::string> arguments{"--receiver", receiver.receiver().endpoint(), "--ca-file",
                                       receiver.caFile().string(), "--code-file", codeFile.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    ProgramResult result = drive(arguments);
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

  EXPECT_TRUE(std::regex_search(output, std::regex(R"(\nSummary: 24 samples, \d+ events \("start" to "stop"\), stop reason "[a-z-]+", 28 keys, \d+ frames counted, \d+ frame samples\n)")))
      << output;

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
  // The relay saw the receipt: the report is told as the receiver got it.
  EXPECT_NE(result.standardOutput.find("\nReport: " + uploads[0].reportId + ", " + std::to_string(uploads[0].body.size()) +
                                       " bytes\nSummary: "),
            std::string::npos)
      << result.standardOutput;
}

TEST_F(DriveTest, AShippedDriveFileRunsAsAScript) {
  const auto [report, output] = deliver({"--script", shippedDrive("stop-early.json").string()});

  EXPECT_NE(output.find("stop-early.json: a 2-minute measurement, on the virtual clock"), std::string::npos) << output;
  EXPECT_TRUE(appearInOrder(output, {"host starts frames at 30 per second", "host starts picture in picture",
                                     "picture in picture shown", R"(tester chooses "Dừng và gửi ngay")",
                                     "drive finished; the host pushed 900 frames to its floating view and 900 to its "
                                     "map preview"}))
      << output;
  EXPECT_EQ(report["stopReason"], "manual-upload");
  const std::vector<std::string> events = eventNames(report);
  EXPECT_NE(std::ranges::find(events, "start-request-returned"), events.end());
}

TEST_F(DriveTest, TheReportGoesToAnotherReceiverAndIsSavedAsItGotIt) {
  const std::string code = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver(code);

  const ProgramResult result = driveTo(receiver, code, {"--stop-after", "20", "--save-report", reportFile().string()});

  EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
  const auto uploads = receiver.receiver().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(savedReport(), uploads[0].body);
  EXPECT_NE(result.standardOutput.find("Report: " + uploads[0].reportId + ", " + std::to_string(uploads[0].body.size()) +
                                       " bytes\n"),
            std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("\nSummary: "), std::string::npos) << result.standardOutput;
  EXPECT_EQ(savedReport().find(code), std::string::npos);
}

TEST_F(DriveTest, AReportTheOtherReceiverRefusesIsNotSaved) {
  const std::string code = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver(code);
  receiver.receiver().setResponder([](const orn::receiver::ReceivedUpload&) {
    return orn::receiver::ReceiverReply{507, R"({"ok":false})", {}};
  });

  const ProgramResult result = driveTo(receiver, code, {"--stop-after", "20", "--save-report", reportFile().string()});

  EXPECT_EQ(result.exitCode, kNotDelivered) << result.standardOutput << result.standardError;
  // The receiver's answer reached the probe unchanged through the relay, and the relay tells it.
  EXPECT_NE(result.standardOutput.find("Status: Máy chủ đang đầy. Log còn trong RAM; bấm Gửi lại."), std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("\nWhy: the receiver answered HTTP 507\nReport: not delivered to " +
                                       receiver.receiver().endpoint() + " (1 upload reached it)"),
            std::string::npos)
      << result.standardOutput;
  EXPECT_FALSE(std::filesystem::exists(reportFile()));
}

TEST_F(DriveTest, AReceiptThatDoesNotEchoTheDigestIsNotADeliveryAndSaysSo) {
  const std::string code = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver(code);
  receiver.receiver().setResponder([](const orn::receiver::ReceivedUpload& upload) {
    auto receipt = orn::receiver::receiptFor(upload);
    receipt["sha256"] = std::string(64, '0');
    return orn::receiver::ReceiverReply{200, receipt.dump(), {}};
  });
  const std::filesystem::path reports = reportFile().parent_path() / "reports";

  const ProgramResult result = driveTo(receiver, code, {"--stop-after", "20", "--save-reports", reports.string()});

  EXPECT_EQ(result.exitCode, kNotDelivered) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("Status: Chưa gửi được (mạng hoặc ứng dụng bị tạm dừng)."), std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("\nWhy: the receiver answered HTTP 200, but its receipt did not echo the "
                                       "report's SHA-256 digest\nSaved: 0 reports to "),
            std::string::npos)
      << result.standardOutput;
  EXPECT_TRUE(std::filesystem::is_empty(reports));
}

// Frames pushed into the floating-view manager's layer are counted, those of the map preview are
// not; the first ones are sampled with their format, and the manager's declared instance
// variables are described.
TEST_F(DriveTest, TheFloatingViewsFramesAreCountedAndSampled) {
  const auto [report, output] = deliver({"--script", shippedDrive("stop-early.json").string()});
  const json& pipeline = report["pipeline"];

  // 900 frames reach the manager's layer in the 30 s, and as many the preview's.
  const auto counted = pipeline["framesEnqueued"].get<std::uint64_t>();
  EXPECT_GT(counted, 850u);
  EXPECT_LE(counted, 900u);
  EXPECT_NE(output.find(", " + std::to_string(counted) + " frames counted, "), std::string::npos) << output;

  const json& samples = pipeline["frameSamples"];
  ASSERT_FALSE(samples.empty());
  EXPECT_LE(samples.size(), 12u);
  for (const json& sample : samples) {
    EXPECT_EQ(sample["layerClass"], "AVSampleBufferDisplayLayer");
    EXPECT_EQ(sample["mediaType"], 1986618469u);
    EXPECT_EQ(sample["width"], 960);
    EXPECT_EQ(sample["height"], 540);
  }
  EXPECT_NE(output.find(", " + std::to_string(samples.size()) + " frame samples\n"), std::string::npos) << output;

  const json& manager = pipeline["managerMetadata"]["Runner.PiPFloatingManager"];
  EXPECT_EQ(manager["class"], "Runner.PiPFloatingManager");
  EXPECT_EQ(manager["valuesRead"], false);
  std::vector<std::string> ivars;
  for (const json& ivar : manager["ivarMetadata"]) {
    ivars.push_back(ivar["name"].get<std::string>() + " " + ivar["encoding"].get<std::string>());
  }
  EXPECT_EQ(ivars, (std::vector<std::string>{"displayLayer @\"AVSampleBufferDisplayLayer\"",
                                             "contentSource @\"AVPictureInPictureControllerContentSource\"",
                                             "pipController @\"AVPictureInPictureController\"", "stateHandler @?",
                                             "isRendering B", "frameRate d", "framesPushed q", "frameSize {?=ii}"}));
}

// The host's channels are catalogued, their traffic counted per channel and direction without a
// payload, and the messenger operations replaced except the one of another shape.
TEST_F(DriveTest, TheHostsChannelsAndTheirTrafficAreInTheReport) {
  const auto [report, output] = deliver({});
  const json& coverage = report["pipeline"]["channelCoverage"];
  const std::string pigeon = "dev.flutter.pigeon.halvora_live_navigation_plugin.";
  const std::map<std::string, std::string> expectedClasses{
      {"halvora/navigation", "FlutterMethodChannel"},
      {"halvora/pip_floating", "FlutterMethodChannel"},
      {"halvora/carplay", "FlutterMethodChannel"},
      {"halvora/carplay.connectedStatusChanged", "FlutterBasicMessageChannel"},
      {"halvora/warning_events", "FlutterBasicMessageChannel"},
      {pigeon + "CarMapFlutterOverlayAPI.sendHVLCommonData", "FlutterBasicMessageChannel"},
      {pigeon + "CarMapOverlayRenderer.getCommonData", "FlutterBasicMessageChannel"},
      {pigeon + "CarMapFlutterOverlayCallback.allowRenderRequest", "FlutterBasicMessageChannel"}};
  ASSERT_EQ(coverage["catalog"].size(), expectedClasses.size()) << coverage["catalog"].dump();
  for (const auto& [name, cls] : expectedClasses) {
    EXPECT_EQ(coverage["catalog"][name]["class"], cls) << name;
    EXPECT_EQ(coverage["catalog"][name]["handlerPresent"], true) << name;
  }

  const json& traffic = coverage["traffic"];
  const auto calls = [&](const std::string& key) { return traffic.contains(key) ? traffic[key]["calls"].get<int>() : 0; };
  // Route updates from Dart once a second for 116 s; the four sent while the handler was gone
  // (61 to 64 s) reached no handler.
  EXPECT_EQ(calls("halvora/navigation/method-boundary"), 116 - 4);
  EXPECT_EQ(calls("halvora/pip_floating/method-boundary"), 232);
  EXPECT_EQ(calls("halvora/pip_floating/wire-out-reply"), 232);
  // The car's connection reported in every encoding, connected, disconnected half-way and back.
  EXPECT_EQ(calls("halvora/carplay/method-boundary"), 8);
  EXPECT_EQ(calls("halvora/carplay.connectedStatusChanged/basic-out"), 9);
  EXPECT_EQ(calls(pigeon + "CarMapFlutterOverlayAPI.sendHVLCommonData/basic-in"), 116);
  EXPECT_EQ(calls(pigeon + "CarMapFlutterOverlayCallback.allowRenderRequest/basic-out-reply"), 58);
  // Below the channels, each message crosses the messenger once, though the car display's
  // messengers forward to the engine and the renderer's calls its superclass's operations.
  EXPECT_EQ(calls(pigeon + "CarMapFlutterOverlayAPI.sendHVLCommonData/wire-in"), 116);
  EXPECT_EQ(calls(pigeon + "CarMapOverlayRenderer.getCommonData/wire-in"),
            calls(pigeon + "CarMapOverlayRenderer.getCommonData/basic-in"));
  EXPECT_EQ(calls(pigeon + "CarMapOverlayRenderer.getCommonData/wire-in-reply"),
            calls(pigeon + "CarMapOverlayRenderer.getCommonData/basic-in-reply"));
  EXPECT_GT(calls(pigeon + "CarMapOverlayRenderer.getCommonData/wire-in"), 0);
  EXPECT_EQ(calls(pigeon + "CarMapFlutterOverlayCallback.allowRenderRequest/wire-out"), 58);
  const json& commonData = traffic[pigeon + "CarMapFlutterOverlayAPI.sendHVLCommonData/basic-in"];
  EXPECT_EQ(commonData["payloadClass"], "NSArray");
  EXPECT_EQ(commonData["containerCount"], 1);
  EXPECT_TRUE(commonData["bytes"].is_null());
  EXPECT_EQ(traffic[pigeon + "CarMapOverlayRenderer.getCommonData/basic-in"]["payloadClass"], "nil");
  EXPECT_GT(traffic["halvora/pip_floating/wire-out"]["bytes"].get<int>(), 0);
  EXPECT_EQ(coverage["entriesDropped"], 0);
  // Nothing of a payload is kept: the model's texts never reach the report.
  const std::string text = report.dump();
  for (const char* value : {"speed-camera", "turn-left", "sign_60", "congestion"}) {
    EXPECT_EQ(text.find(value), std::string::npos) << value;
  }

  const json& hooks = coverage["messengerHooks"];
  EXPECT_EQ(hooks.size(), 12U);
  for (const char* cls : {"FlutterEngine", "Runner.CarDisplayMessenger", "Runner.CarRenderMessenger"}) {
    for (const char* operation : {"sendOnChannel:message:", "sendOnChannel:message:binaryReply:",
                                  "setMessageHandlerOnChannel:binaryMessageHandler:",
                                  "setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:"}) {
      const std::string key = std::string(cls) + "/" + operation;
      // The car display's reply-taking send, which the renderer's messenger inherits.
      const bool otherShape = std::string_view(cls) != "FlutterEngine" &&
                              std::string_view(operation) == "sendOnChannel:message:binaryReply:";
      EXPECT_EQ(hooks[key]["status"], otherShape ? "missing-or-unsupported-ABI" : "installed") << key;
    }
  }
  EXPECT_NE(output.find("Channels: 8 catalogued, " + std::to_string(traffic.size()) + " boundary keys, " +
                        std::to_string(coverage["boundaryCalls"].get<std::uint64_t>()) +
                        " boundary calls; messenger operations: 10 \"installed\", 2 \"missing-or-unsupported-ABI\"\n"),
            std::string::npos)
      << output;
}

// The 2-minute drive's runtime evidence: the host's location requests and deliveries (through an
// engine, its subclass, no delegate, a new engine), display-sleep settings of the application, the
// junction video's player and the floating view's layer, the car's connection in every encoding,
// and raw messages on a car-display Pigeon channel that end the walk in each of its ways. Neither
// a coordinate the host delivered nor an image name that is not a plain file name is reported.
TEST_F(DriveTest, TheTimelineHoldsTheDrivesLocationSleepConnectionAndWireEvidence) {
  const auto [report, output] = deliver({});
  const json& timeline = report["timeline"];
  const json& events = timeline["eventsByKind"];
  const auto named = [&](const char* kind, const std::string& event) {
    std::vector<json> found;
    for (const json& record : events[kind]) {
      if (record["event"] == event) found.push_back(record);
    }
    return found;
  };

  // Location: the requests as the host made them, and one first delivery for its one manager.
  const std::vector<json> background = named("gps", "setAllowsBackgroundLocationUpdates");
  ASSERT_EQ(background.size(), 1u);
  EXPECT_EQ(background[0]["setterArgument"], true);
  EXPECT_EQ(background[0]["delegateClass"], "HVLocationEngine.LocationEngine");
  EXPECT_EQ(named("gps", "setPausesLocationUpdatesAutomatically").size(), 2u);
  EXPECT_EQ(named("gps", "startUpdatingLocation").size(), 2u);
  const std::vector<json> stops = named("gps", "stopUpdatingLocation");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0]["delegateClass"], "HVLocationEngine.RouteLocationEngine");
  const std::vector<json> first = named("gps", "first-location-callback");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["managerID"], 1);
  EXPECT_EQ(first[0]["locationCount"], 3);
  EXPECT_EQ(first[0]["coordinatesRead"], false);
  // Every delivery that reached a delegate counted once, the route engine's call to its
  // superclass included: as many as the host's engines received.
  std::smatch received;
  ASSERT_TRUE(std::regex_search(output, received,
                                std::regex("its location engine received ([0-9]+) deliveries of ([0-9]+) locations")))
      << output;
  const json& context = timeline["context"];
  EXPECT_GT(context["gpsCallbackCount"].get<std::uint64_t>(), 100u);
  EXPECT_EQ(std::to_string(context["gpsCallbackCount"].get<std::uint64_t>()), received[1].str());
  EXPECT_EQ(std::to_string(context["gpsLocationItems"].get<std::uint64_t>()), received[2].str());
  EXPECT_EQ(timeline["observedObjectCounts"]["gps"], 1);

  // Display sleep: what each of the three objects was set to, and what it read at the samples.
  EXPECT_EQ(timeline["observedObjectCounts"]["sleep"], 3);
  std::map<std::string, std::vector<bool>> setTo;
  std::map<std::string, int> observed;
  for (const json& record : events["sleep"]) {
    const std::string what = record["class"].get<std::string>() + " " + record["property"].get<std::string>();
    if (record["event"] == "setter-argument") setTo[what].push_back(record["value"].get<bool>());
    if (record["event"] == "observed-state") ++observed[what];
  }
  EXPECT_EQ(setTo["UIApplication isIdleTimerDisabled"], (std::vector<bool>{true, false}));
  EXPECT_EQ(setTo["AVPlayer preventsDisplaySleepDuringVideoPlayback"], (std::vector<bool>{true, false}));
  EXPECT_EQ(setTo["AVSampleBufferDisplayLayer preventsDisplaySleepDuringVideoPlayback"], (std::vector<bool>{true, false}));
  for (const auto& [what, values] : setTo) EXPECT_GE(observed[what], 2) << what;

  // The car's connection: booleans found where they are, numbers kept as raw status, the rest
  // unknown; the last report is the disconnection at the end.
  const json& connection = events["connection"];
  EXPECT_GE(connection.size(), 15u);
  std::set<std::string> bases;
  std::set<std::uint64_t> rawStatuses;
  std::set<std::string> argumentClasses;
  for (const json& record : connection) {
    bases.insert(record["basis"].get<std::string>());
    argumentClasses.insert(record["argumentClass"].get<std::string>());
    if (record.contains("rawNumericStatus")) rawStatuses.insert(record["rawNumericStatus"].get<std::uint64_t>());
  }
  EXPECT_EQ(bases, (std::set<std::string>{"reported-boolean", "unknown-encoding"}));
  EXPECT_EQ(rawStatuses, (std::set<std::uint64_t>{0, 1, 65535}));
  EXPECT_EQ(argumentClasses, (std::set<std::string>{"NSArray", "NSDictionary", "NSNumber", "NSString"}));
  EXPECT_EQ(context["connection"]["reportedConnected"], false);
  EXPECT_EQ(context["connection"]["channel"], "halvora/carplay");

  // The wire: the walk ended in each of its ways, and no value was kept.
  std::set<std::string> statuses;
  for (const json& record : events["wire"]) {
    statuses.insert(record["status"].get<std::string>());
    EXPECT_EQ(record["valuesRecorded"], false);
    if (record["status"] == "size-limit") {
      EXPECT_EQ(record["bytes"], 65537);
      EXPECT_TRUE(record["nodes"].empty());
    }
  }
  EXPECT_EQ(statuses, (std::set<std::string>{"complete", "truncated", "empty-message", "reserved-tag",
                                             "opaque-custom-tag", "trailing-data", "budget-ended", "size-limit"}));
  const auto largest = std::ranges::find_if(events["wire"], [](const json& record) { return record["bytes"] == 65536; });
  ASSERT_NE(largest, events["wire"].end());
  EXPECT_EQ((*largest)["status"], "complete");

  // The car display's common data, sampled with the shape of its messages.
  ASSERT_FALSE(events["channel"].empty());
  EXPECT_EQ(events["channel"][0]["event"], "decoded-channel-sample");
  EXPECT_TRUE(events["channel"].back().contains("wireShapeReference"));

  EXPECT_EQ(timeline["geographicCoordinatesRecorded"], false);
  EXPECT_EQ(timeline["imageBytesRecorded"], false);
  const std::string text = report.dump();
  for (const char* value : {"21.003117", "105.820503", "21.036237", "105.83416", "biển báo", "icon camera", "icons/"}) {
    EXPECT_EQ(text.find(value), std::string::npos) << value;
  }
}

// The warnings drive hides positions, addresses, credentials, contact details, label texts and
// image data in its payloads (scripts/make-warning-drive), also as keys and under the alert fields
// the probe keeps; none of it reaches the report, in whatever nesting, spelling or shape it came.
TEST_F(DriveTest, TheWarningsDriveLeavesNoPrivateValueInTheReport) {
  const auto [report, output] = deliver({"--script", shippedDrive("warnings-15-minutes.json").string()});
  const std::string text = report.dump();
  for (const char* value :
       {"21.028511", "21.030653", "10.776889", "105.854167", "105.84713", "106.700806", "Phố Huế", "Nguyễn Huệ",
        "Láng Hạ", "tok_live_5e1c9a7f03b2", "eyJhbGciOiJIUzI1NiJ9", "ZGV2aWNlLXNlY3JldA", "hunter2", "m@tkhau",
        "tai.xe@halvora.vn", "912 345 678", "0987654321", "phạt nguội", "CẤM VƯỢT", "Chương Dương", "iVBORw0KGgo", "R0lGODlh",
        // The banners' labels (the shipped 15-minute drive's among them), distances in every form.
        "Tai nạn phía trước", "Tối đa", "Giới hạn", "Chuẩn bị rẽ phải", "Còn 300 m", "Còn ", "3 mi", "123456 m", "12345 m",
        "1,2 km", "1.25KM", " 80 m ", "350\u00a0m", "350 m", "0,52 km", "0.045KM", " km\"", " m\""}) {
    EXPECT_EQ(text.find(value), std::string::npos) << value;
  }
  EXPECT_GT(report["pipeline"]["channelCoverage"]["traffic"]["halvora/navigation/method-boundary"]["calls"].get<int>(), 5000);
  EXPECT_GT(report["warningTrace"]["coordinateCandidateCount"].get<int>(), 0) << "coordinate look-alikes were withheld";
}

// The warnings drive shows each warning in a banner of its kind a moment after it crossed a
// channel: the banners' contents are kept beside the car display's samples and their wire shapes,
// the connection, the location and sleep evidence, with the icons' asset names, and the scanner's
// work is described.
TEST_F(DriveTest, TheWarningsDrivesBannersStandBesideTheCarDisplaysSamples) {
  const auto [report, output] = deliver({"--script", shippedDrive("warnings-15-minutes.json").string()});
  const json& timeline = report["timeline"];
  const json& events = timeline["eventsByKind"];
  for (const char* kind : {"ui", "channel", "wire", "connection", "gps", "sleep"}) {
    EXPECT_FALSE(events.value(kind, json::array()).empty()) << kind;
  }

  std::set<std::string> assetNames;
  std::set<std::string> directions;
  std::set<double> distances;
  bool withoutWireShape = false;
  for (const json& view : events["ui"]) {
    EXPECT_EQ(view["event"], "warning-view-changed");
    EXPECT_EQ(view["class"], "Runner.WarningAlertView");
    EXPECT_EQ(view["sameWarningProven"], false);
    EXPECT_EQ(view["imageBytesRead"], false);
    for (const json& image : view["images"]) {
      if (image.contains("observedAssetName")) assetNames.insert(image["observedAssetName"].get<std::string>());
    }
    for (const json& meters : view["distancesMeters"]) distances.insert(meters.get<double>());
    // Every banner comes after the car display's first sample, which the re-correlation may trade
    // for the one that followed it.
    ASSERT_TRUE(view["nearestChannelSample"].contains("elapsed")) << view.dump();
    EXPECT_EQ(view["nearestChannelSample"]["event"], "decoded-channel-sample");
    directions.insert(view["correlationDirection"].get<std::string>());
    EXPECT_EQ(view["within5Seconds"], std::abs(view["sampleAgeSeconds"].get<double>()) <= 5.0);
    withoutWireShape |= !view.contains("nearestWireShape");
  }
  EXPECT_FALSE(withoutWireShape) << "each sample came with the shape of its channel's messages";
  EXPECT_EQ(directions, (std::set<std::string>{"following", "preceding"}));
  EXPECT_TRUE(assetNames.contains("ic_camera")) << "icons by name";
  EXPECT_TRUE(assetNames.contains("sign_no_overtaking")) << "icons by name in the bundle";
  // Distances in each form the banners write, "1,2 km" and "0,52 km" among them; never the
  // six-digit one, never one that does not stand alone.
  for (const double meters : {1200.0, 12345.0, 520.0, 45.0}) EXPECT_TRUE(distances.contains(meters)) << meters;
  EXPECT_FALSE(distances.contains(123456.0));
  EXPECT_FALSE(timeline["uiKinds"].empty());
  EXPECT_TRUE(timeline["uiKinds"].contains(R"(["ic_camera"])"));
  EXPECT_GT(timeline["observedObjectCounts"]["image"].get<int>(), 0);

  const json& scanner = report["passiveRuntime"];
  EXPECT_EQ(scanner["warningClassHooked"], true);
  EXPECT_EQ(scanner["retainedWarningViews"], 0) << "forgotten at the end";
  const auto scans = scanner["uiScans"].get<std::uint64_t>();
  EXPECT_GT(scans, 900u) << "a banner is up all the way";
  EXPECT_GT(scanner["uiNodesRead"].get<std::uint64_t>(), scans);
  EXPECT_LE(scanner["uiNodesRead"].get<std::uint64_t>(), 64 * scans);
  EXPECT_EQ(scanner["imageBytesRead"], false);
}

// Banners that use up the scanner's bounds (tests/e2e/drives/warning-views.json): one whose
// labels take 2.5 ms each to give their text, with a hundred lane arrows, then ten more at once
// that lay out 60 times a second for 10 s.
TEST_F(DriveTest, TheScannerKeepsItsBoundsWithSlowCrowdedAndRestlessBanners) {
  const auto [report, output] =
      deliver({"--script", (std::filesystem::path(ORRINDEL_TEST_DRIVES) / "warning-views.json").string()});
  std::smatch put;
  ASSERT_TRUE(std::regex_search(output, put, std::regex("it put up ([0-9]+) warning views, laid out ([0-9]+) times"))) << output;
  EXPECT_EQ(put[1].str(), "11");
  EXPECT_GE(std::stoul(put[2].str()), 6000u);

  const json& views = report["timeline"]["eventsByKind"]["ui"];
  std::set<std::uint64_t> seen;
  std::size_t slow = 0;
  for (const json& view : views) {
    seen.insert(view["viewID"].get<std::uint64_t>());
    if (!view["scanTruncated"].get<bool>()) continue;
    // The budget ended at the second of its labels, every time: the third is never read.
    ++slow;
    EXPECT_EQ(view["distancesMeters"], json::array({1250.0})) << view.dump();
  }
  EXPECT_GE(slow, 1u);
  // Eight banners remembered; the ninth and the tenth of the crowd never read.
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(report["timeline"]["observedObjectCounts"]["warning-view"], 8);

  // A poll a second and at most four scans a second after layouts, however often the banners lay
  // out; each view read to 64 nodes at most.
  const json& scanner = report["passiveRuntime"];
  const double seconds = report["stoppedAt"].get<double>() - report["startedAt"].get<double>();
  const auto scans = scanner["uiScans"].get<std::uint64_t>();
  EXPECT_GT(scans, 0u);
  EXPECT_LE(scans, static_cast<std::uint64_t>(8 * 5 * (seconds + 1)));
  EXPECT_LE(scanner["uiNodesRead"].get<std::uint64_t>(), 64 * scans);
  EXPECT_EQ(scanner["retainedWarningViews"], 0);
  const std::string text = report.dump();
  for (const char* label : {"1.25KM", "3 mi", "350 m", "1,2 km"}) EXPECT_EQ(text.find(label), std::string::npos) << label;
}

// Everything at once (scripts/make-flood-drive): 10 000 channel messages a second over 1 000
// names, 200 kinds of warning a minute, frames from four threads, the lock every minute, picture in
// picture on and off, and measurements stopped early one after another, sent again or discarded
// when the network is gone. Every report delivered keeps every bound.
TEST_F(DriveTest, UnderAFloodEveryReportKeepsEveryBound) {
  const std::filesystem::path reports = reportFile().parent_path() / "flood";
  const ProgramResult result =
      drive({"--script", (std::filesystem::path(ORRINDEL_TEST_DRIVES) / "flood-short.json").string(), "--save-reports",
             reports.string()});
  ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(reports)) files.push_back(entry.path());
  // Five measurements; the one discarded while the network was gone never arrives.
  ASSERT_EQ(files.size(), 4u);
  int measurementsThatOverflowed = 0;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_LE(std::filesystem::file_size(file), 6'291'456u);
    std::ifstream stream(file, std::ios::binary);
    const json report = json::parse(stream);
    const json& limits = report["limits"];
    EXPECT_LE(report["samples"].size(), limits["maximumSamples"].get<std::size_t>());
    EXPECT_LE(report["events"].size(), limits["maximumEvents"].get<std::size_t>());
    const json& coverage = report["pipeline"]["channelCoverage"];
    EXPECT_EQ(coverage["catalog"].size(), coverage["maximumChannels"].get<std::size_t>());
    EXPECT_LE(coverage["traffic"].size(), coverage["maximumBoundaries"].get<std::size_t>());
    if (coverage["entriesDropped"].get<std::uint64_t>() > 0) {
      EXPECT_EQ(coverage["traffic"].size(), coverage["maximumBoundaries"].get<std::size_t>());
      ++measurementsThatOverflowed;
    }
    EXPECT_LE(report["pipeline"]["frameSamples"].size(), 12u);
    EXPECT_LE(report["pipeline"]["warningBreadcrumbs"].size(), 16u);
    const json& warnings = report["warningTrace"];
    EXPECT_LE(warnings["events"].size(), warnings["maximumEvents"].get<std::size_t>());
    EXPECT_LE(warnings["bytes"].get<std::size_t>(), warnings["maximumBytes"].get<std::size_t>());
    EXPECT_LE(warnings["warningKinds"].size(), warnings["maximumWarningKinds"].get<std::size_t>());
    EXPECT_LE(warnings["warningKindBytes"].get<std::size_t>(), warnings["maximumWarningKindBytes"].get<std::size_t>());
    EXPECT_GT(warnings["rateLimited"].get<std::uint64_t>(), 0u);
    const std::string text = report.dump();
    for (const char* value : {"21.028511", "105.854167", "Phố Huế", "tok_live_5e1c9a7f03b2", "iVBORw0KGgo"}) {
      EXPECT_EQ(text.find(value), std::string::npos) << value;
    }
  }
  EXPECT_GT(measurementsThatOverflowed, 0) << "the measurements under the channel flood met the traffic bound";
}

// The host at its worst (the "hostile" step): views whose getters raise, answer with the wrong
// class, include themselves, claim endless subviews or take long; a picture-in-picture controller whose getters raise or
// answer with a number; models whose getters list themselves, raise, throw and take long; channel
// handlers that answer with a number and take their time. The host's own work all completes,
// every host call of the probe's ends where it started, and the report says what it could not read.
TEST_F(DriveTest, AHostileHostCompletesItsWorkAndTheReportSaysWhatItCouldNotRead) {
  const auto [report, output] = deliver({"--script", (std::filesystem::path(ORRINDEL_TEST_DRIVES) / "hostile.json").string()});
  const std::regex answeredAll("sent ([0-9]+) channel messages, of which ([0-9]+) were answered");
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(output, counts, answeredAll)) << output;
  EXPECT_EQ(counts[1], counts[2]);

  const json& limits = report["limits"];
  EXPECT_LE(report["samples"].size(), limits["maximumSamples"].get<std::size_t>());
  EXPECT_LE(report["events"].size(), limits["maximumEvents"].get<std::size_t>());
  ASSERT_FALSE(report["viewSnapshots"].empty());
  for (const json& snapshot : report["viewSnapshots"]) {
    const json& tree = snapshot["phoneTree"];
    EXPECT_LE(tree.size(), 64u);
    std::vector<std::string> classes;
    for (const json& node : tree) classes.push_back(node["class"].get<std::string>());
    // A view whose frame or hidden flag raises has no node; its subviews are still walked.
    EXPECT_EQ(std::ranges::count(classes, "Runner.SpeedWarningBanner"), 0);
    EXPECT_EQ(std::ranges::count(classes, "Runner.AlertOverlayView"), 0);
  }
  // Once the host is hostile (the first snapshot may come before).
  const json& tree = report["viewSnapshots"].back()["phoneTree"];
  const auto label = std::ranges::find_if(tree, [](const json& node) { return node["class"] == "Runner.WarningTextLabel"; });
  ASSERT_NE(label, tree.end()) << tree.dump();
  EXPECT_EQ((*label)["warningTextLength"], 0) << "a text that is a number has no length";
  EXPECT_GT(std::ranges::count_if(tree, [](const json& node) { return node["class"] == "Runner.RouteStackView"; }), 1)
      << "the view that contains itself, until the cap";
  EXPECT_EQ(std::ranges::count_if(tree, [](const json& node) { return node["class"] == "Runner.EndlessListView"; }), 1)
      << "the view whose subviews claim 2^40 elements is summarised, and the walk goes on past it";
  const json& controllers = report["samples"].back()["controllers"];
  const auto hostile = std::ranges::find_if(controllers, [](const json& c) { return c["class"] == "Runner.HostilePiPController"; });
  ASSERT_NE(hostile, controllers.end()) << controllers.dump();
  EXPECT_EQ((*hostile)["delegateClass"], "NSNumber");
  EXPECT_EQ((*hostile)["contentSourceClass"], "");
  EXPECT_TRUE((*hostile)["active"].is_null());

  const json& warnings = report["warningTrace"];
  EXPECT_LE(warnings["events"].size(), warnings["maximumEvents"].get<std::size_t>());
  EXPECT_LE(warnings["bytes"].get<std::size_t>(), warnings["maximumBytes"].get<std::size_t>());
  const std::string text = warnings.dump();
  for (const char* status : {"\"model-cycle\"", "\"read-time-budget-ended\"", "\"getter-threw\"", "\"read-error\"",
                             "\"payload-read-exception\""}) {
    EXPECT_NE(text.find(status), std::string::npos) << status;
  }
}

// Each frame sample names the host code that pushed the frame: the Runner executable, with its
// build UUID.
TEST_F(DriveTest, FrameSamplesNameTheHostCodeThatPushedThem) {
  const json report = deliver({"--script", shippedDrive("stop-early.json").string()}).report;
  const json& samples = report["pipeline"]["frameSamples"];

  ASSERT_FALSE(samples.empty());
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  for (const json& sample : samples) {
    const json& stack = sample["stack"];
    const auto fromRunner = std::ranges::find_if(stack, [](const json& caller) { return caller["image"] == "Runner"; });
    ASSERT_TRUE(fromRunner != stack.end()) << sample.dump();
    ASSERT_TRUE(fromRunner->contains("uuid")) << sample.dump();
    EXPECT_TRUE(std::regex_match((*fromRunner)["uuid"].get<std::string>(), uuid)) << sample.dump();
  }
}

// The phone is locked for five minutes of a 15-minute measurement, asleep for two of them: each
// notification the system posts is an event, the samples carry the states and lose comparability
// where they changed, and the "lockProbe" section keeps the last of each.
TEST_F(DriveTest, ALockedPhoneShowsInTheEventsSamplesAndLockSection) {
  const auto [report, output] =
      deliver({"--script", (std::filesystem::path(ORRINDEL_TEST_DRIVES) / "locked-for-five-minutes.json").string()});
  EXPECT_TRUE(appearInOrder(output, {"the phone locks; then the device sleeps for 120 s", "the phone unlocks"})) << output;

  const std::string lock = "com.apple.springboard.lockstate";
  const std::string blanked = "com.apple.springboard.hasBlankedScreen";
  const std::string display = "com.apple.iokit.hid.displayStatus";
  struct Told {
    std::string name;
    std::uint64_t state;
    double elapsed;
  };
  const std::vector<Told> expected{{lock, 1, 300},      {blanked, 1, 300.5}, {display, 0, 300.5},
                                   {blanked, 0, 600},   {display, 1, 600},   {lock, 0, 600.5}};
  std::vector<std::string> order;
  std::size_t told = 0;
  for (const json& event : report["events"]) {
    if (event["event"] == "observation-gap") order.push_back("gap");
    if (event["event"] != "lock-display-notification") continue;
    order.push_back("lock");
    ASSERT_LT(told, expected.size()) << event.dump();
    const json& details = event["details"];
    EXPECT_EQ(details["name"], expected[told].name);
    EXPECT_EQ(details["signal"]["rawState"], expected[told].state) << details.dump();
    EXPECT_NEAR(event["elapsed"].get<double>(), expected[told].elapsed, 0.01) << event.dump();
    EXPECT_FALSE(event["observedAfterDeadline"].get<bool>());
    ++told;
  }
  EXPECT_EQ(told, expected.size());
  // The screen went dark before the device slept; the gap shows after it woke.
  EXPECT_EQ(order, (std::vector<std::string>{"lock", "lock", "lock", "gap", "lock", "lock", "lock"}));

  std::size_t lockedSamples = 0;
  std::uint64_t previousRevision = 0;
  for (const json& sample : report["samples"]) {
    const json& lockSignals = sample["lockSignals"];
    const double elapsed = sample["elapsed"].get<double>();
    if (elapsed > 300.5 && elapsed < 600) {
      ++lockedSamples;
      EXPECT_EQ(lockSignals["signals"][0]["rawState"], 1u) << elapsed;
    }
    const auto revision = lockSignals["revision"].get<std::uint64_t>();
    if (revision != previousRevision) {
      EXPECT_FALSE(sample["comparableInterval"].get<bool>()) << elapsed;
    }
    previousRevision = revision;
  }
  EXPECT_GT(lockedSamples, 0u);

  const json& section = report["lockProbe"];
  EXPECT_FALSE(section["active"].get<bool>());
  EXPECT_GE(section["revision"].get<std::uint64_t>(), expected.size());
  std::vector<std::string> names;
  std::vector<std::uint64_t> states;
  for (const json& record : section["signals"]) {
    names.push_back(record["name"].get<std::string>());
    states.push_back(record["rawState"].get<std::uint64_t>());
    EXPECT_EQ(record["notifications"], 2u) << record.dump();
  }
  EXPECT_EQ(names, (std::vector<std::string>{lock, blanked, display}));
  EXPECT_EQ(states, (std::vector<std::uint64_t>{0, 0, 1}));
  EXPECT_EQ(section["stateInterpretation"], "raw-unverified");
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
