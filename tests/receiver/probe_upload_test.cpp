// The probe's own upload against the report server: each answer the server gives is classified
// as the probe's tester sees it.

#include <gtest/gtest.h>

#include <functional>

#include "platform/dispatch/main_queue.h"
#include "platform/runtime/object.h"
#include "receiver/upload_verification.h"
#include "server_fixture.h"
#include "upload/report_upload.h"
#include "upload/upload_settings.h"

namespace receiver_test {
namespace {

constexpr const char* kSession = "6A1F0B7E-2C4D-4E8F-9A0B-1C2D3E4F5A6B";
constexpr const char* kReportId = "6a1f0b7e-2c4d-4e8f-9a0b-1c2d3e4f5a6b";
constexpr const char* kFailureSuffix = " Log còn trong RAM; bấm Gửi lại. Đừng vuốt tắt Halvora trước khi gửi xong.";

const std::string kDelivered = "Đã gửi log lên máy chủ. Bạn không cần lấy file.";
const std::string kRefused = std::string("Máy chủ tạm từ chối nhận log. Báo lại người phụ trách test.") + kFailureSuffix;
const std::string kServerFull = std::string("Máy chủ đang đầy.") + kFailureSuffix;
const std::string kNotSent = std::string("Chưa gửi được (mạng hoặc ứng dụng bị tạm dừng).") + kFailureSuffix;

class ProbeUploadTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    orn::dispatch::resetForTesting();
  }
  void TearDown() override {
    ORNOverrideUploadSettings(std::nullopt);
    orn::dispatch::resetForTesting();
  }

  // The probe's upload of `body` to the last server started, with `code`: its status text after
  // the attempt, and the HTTP status it saw.
  std::pair<std::string, int> probeUpload(const std::string& body, const std::string& code) {
    const auto endpoint = "https://127.0.0.1:" + std::to_string(lastServer().port()) +
                          "/halvora-probe/api/v1/reports";
    ORNOverrideUploadSettings(ORNUploadSettings{endpoint, code, caFile()});
    const auto upload = orn::runtime::make<ORNReportUpload>();
    EXPECT_TRUE(upload->acceptData(body, kSession));
    upload->send();
    EXPECT_TRUE(orn::dispatch::runUntil([&] { return !upload->busy(); }));
    return {upload->status(), upload->lastOutcome() ? upload->lastOutcome()->statusCode : -1};
  }
};

struct ClassCase {
  const char* name;
  std::uint64_t storeLimit;
  double reportsPerMinute;
  // What happened before the probe's upload, through the server just started.
  std::function<void()> before;
  bool otherCode;
  int status;
  const std::string* text;
};

TEST_P(ProbeUploadTest, TheProbeClassifiesEveryAnswerOfTheServer) {
  const std::string body = report(2000, 'p');
  const auto noSizeLimit = orn::receiver::kNoSizeLimit;
  const auto nothing = [] {};
  const ClassCase cases[] = {
      {"a new report", noSizeLimit, 100, nothing, false, 201, &kDelivered},
      {"a report the server has already",
       noSizeLimit, 100, [&] { probeUpload(body, codes()[0]); }, false,
       201, &kDelivered},
      {"an unknown code", noSizeLimit, 100, nothing, true, 403, &kRefused},
      {"past the code's rate", noSizeLimit, 1,
       [this] { probeUpload(report(300, 'q'), codes()[0]); }, false, 429,
       &kRefused},
      {"a full store", 1000, 100, nothing, false, 507, &kServerFull},
      {"another report under its identifier", noSizeLimit, 100,
       [this] { probeUpload(report(300, 'q'), codes()[0]); }, false, 409,
       &kNotSent},
  };
  for (const ClassCase& situation : cases) {
    SCOPED_TRACE(situation.name);
    useFreshLocation();
    startServer(situation.storeLimit, situation.reportsPerMinute);
    situation.before();

    const auto [text, status] = probeUpload(body, situation.otherCode ? orn::receiver::freshUploadCode() : codes()[0]);

    EXPECT_EQ(status, situation.status);
    EXPECT_EQ(text, *situation.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ProbeUploadTest, ::testing::Values(Backend::Sqlite), backendName);

}  // namespace
}  // namespace receiver_test
