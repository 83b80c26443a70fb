// The report document as the receiver gets it, after a real upload over TLS on loopback.

#include <nlohmann/json.hpp>

#include <string>

#include "platform/ui/tester.h"
#include "probe_fixture.h"
#include "receiver/loopback_receiver.h"
#include "receiver/upload_verification.h"
#include "upload/upload_settings.h"

namespace orn::session::testing {
namespace {

using nlohmann::json;

// Each test has its own receiver and upload code, so the uploads counted are those of that test
// alone.
class ReportDocument : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    ORNOverrideUploadSettings(ORNUploadSettings{receiver_.receiver().endpoint(), code_, receiver_.caFile().string()});
  }
  // The base class settles the probe first, and the override is lifted only after that, so work
  // still finishing keeps the loopback endpoint.
  void TearDown() override {
    ProbeTest::TearDown();
    ORNOverrideUploadSettings(std::nullopt);
  }

  // Runs the measurement to its end and returns the report that reached the receiver.
  json deliveredReport() {
    // Measuring, encoding and uploading follow one another, so all three have to be over before
    // the receiver's list is final.
    EXPECT_TRUE(dispatch::runUntil([] {
      const auto& upload = ORNReportUpload::shared();
      return !ORNProbe::shared().running() && !ORNProbe::shared().saving() && !upload.busy();
    }, 60.0));
    const auto uploads = receiver_.receiver().uploads();
    if (uploads.size() != 1) {
      ADD_FAILURE() << "expected one upload, got " << uploads.size();
      // A null value takes the place of the missing report, and the callers' ASSERT on is_object()
      // stops the test before any key is read from it.
      return json();
    }
    return json::parse(uploads.front().body);
  }

  // Has to be declared before receiver_, which is initialised from it.
  std::string code_ = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver_{code_};
};

TEST_F(ReportDocument, HasTheTwentyEightKeysWithTheirTypes) {
  probe().startForDuration(120);
  const json report = deliveredReport();
  ASSERT_TRUE(report.is_object());
  const std::vector<std::pair<const char*, json::value_t>> keys = {
      {"tool", json::value_t::string},          {"version", json::value_t::string},
      {"hardwareModel", json::value_t::string}, {"iOSVersion", json::value_t::string},
      {"session", json::value_t::string},       {"pid", json::value_t::number_integer},
      {"startedAt", json::value_t::number_float}, {"stoppedAt", json::value_t::number_float},
      {"stopReason", json::value_t::string},    {"appVersion", json::value_t::string},
      {"appBuild", json::value_t::string},      {"samples", json::value_t::array},
      {"events", json::value_t::array},         {"lockProbe", json::value_t::object},
      {"viewSnapshots", json::value_t::array},  {"candidateClasses", json::value_t::array},
      {"warningTrace", json::value_t::object},  {"pipeline", json::value_t::object},
      {"helperWarningTrace", json::value_t::object}, {"timeline", json::value_t::object},
      {"passiveRuntime", json::value_t::object}, {"cpuBasis", json::value_t::string},
      {"gpsChanged", json::value_t::boolean},   {"assertionAcquired", json::value_t::boolean},
      {"gpuMeasured", json::value_t::boolean},  {"fpsMeasured", json::value_t::boolean},
      {"limits", json::value_t::object},        {"interpretation", json::value_t::string},
  };
  // Equal sizes together with the contains() check for each key below mean that the report has
  // exactly these keys; one extra key fails here.
  EXPECT_EQ(report.size(), keys.size()) << "no exportTruncated when the document fits";
  for (const auto& [key, type] : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(report.contains(key));
    const json& value = report[key];
    // The parser stores a non-negative integer as unsigned, so comparing the exact type with
    // number_integer would fail for a value such as the pid. is_number_integer() accepts both
    // kinds.
    if (type == json::value_t::number_integer) {
      EXPECT_TRUE(value.is_number_integer());
    } else if (type == json::value_t::number_float) {
      // Accepts integers too, so a time that happens to be written without a fraction still
      // passes.
      EXPECT_TRUE(value.is_number());
    } else {
      EXPECT_EQ(value.type(), type);
    }
  }
  EXPECT_EQ(report["tool"], "Orrindel");
  EXPECT_EQ(report["version"], "0.1.8");
  // The session identifier is still readable after the measurement has ended, and it has to be the
  // one the report was sent under.
  EXPECT_EQ(report["session"], *probe().session());
  EXPECT_EQ(report["limits"]["durationSeconds"], 120.0);
  // 6 × 1024 × 1024 bytes, the 6 MiB limit that the last test of this suite exceeds.
  EXPECT_EQ(report["limits"]["maximumExportBytes"], 6291456);
  EXPECT_TRUE(report["limits"]["automaticWake"].is_boolean());
  EXPECT_EQ(report["helperWarningTrace"]["available"], false);
  EXPECT_EQ(report["helperWarningTrace"]["contentsIncluded"], false);
  EXPECT_TRUE(report["samples"][0]["pipObserved"].is_boolean());
  EXPECT_TRUE(report["samples"][0]["appState"].is_number_integer());
  EXPECT_EQ(ORNReportUpload::shared().status(), "Đã gửi log lên máy chủ. Bạn không cần lấy file.");
}

TEST_F(ReportDocument, ManualStopIsTheLastEventAndTheReason) {
  probe().startForDuration(900);
  runFor(30);
  // Stopped long before the 900 s deadline, so the reason given here, and not a deadline reason,
  // has to reach both the report and its last event.
  probe().stop("manual-upload");
  const json report = deliveredReport();
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["stopReason"], "manual-upload");
  EXPECT_EQ(report["events"].back()["event"], "stop");
  EXPECT_EQ(report["events"].back()["details"], json({{"reason", "manual-upload"}}));
  // Samples at 0, 5, … 30 s make seven: runFor(30) also runs the tick due at exactly 30 s, before
  // stop() is called.
  EXPECT_EQ(report["samples"].size(), 7u);
}

// The name adds 300 × 1024 = 307,200 bytes to each sample, so 24 samples hold at least 7,372,800
// bytes against a limit of 6,291,456. Samples are not removed to make room, so the encoding has to
// fail.
TEST_F(ReportDocument, SamplesAloneOverTheLimitAreNotHandedOver) {
  // A host controller whose class name alone takes 300 KiB: every one of the 24 samples names it,
  // so no removal of view snapshots or candidate classes can bring the report under 6 MiB.
  runtime::Class* hugeName =
      runtime::registerClass("HostPiPController" + std::string(300 * 1024, 'x'), runtime::rootClass(), "/host/Runner");
  ASSERT_NE(hugeName, nullptr);
  const auto controller = runtime::make<runtime::Object>(hugeName);
  // Registered before the start, so that the first sample already names the controller and all 24
  // carry the long name.
  ORNRegisterController(controller.get(), "pip-controller-init");

  probe().startForDuration(120);
  runFor(125);
  ASSERT_TRUE(dispatch::runUntil([] { return !ORNProbe::shared().running() && !ORNProbe::shared().saving(); }, 60.0));
  // Gives the queue time to present the alert that is read below.
  dispatch::runUntilIdle(5.0);

  EXPECT_TRUE(receiver_.receiver().uploads().empty());
  // Nothing was sent and nothing is held either: a report that can't be encoded must not leave the
  // control offering a resend.
  EXPECT_FALSE(ORNReportUpload::shared().pending());
  const auto alert = ui::tester::presentedAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->message, "Không tạo được báo cáo trong giới hạn dung lượng. Thử một lượt đo ngắn hơn.");
  // The control is back at its idle title, so another measurement can be started.
  EXPECT_TRUE(ui::tester::findButton("HV TEST").has_value());
}

}  // namespace
}  // namespace orn::session::testing
