// The orrindel upload command, run as a separate program against a receiver on loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/closed_port.h"
#include "receiver/loopback_receiver.h"

namespace {

using orn::support::ProgramResult;
using orn::receiver::ReceivedUpload;
using orn::receiver::ReceiverReply;

constexpr const char* kSession = "5B0E7C1D-9F3A-4B6E-8D2C-7A1F0E9B3C4D";
constexpr std::size_t kSixMebibytes = 6 * 1024 * 1024;

// A JSON report of exactly `size` bytes whose "session" is `session`.
std::string reportWithSession(const std::string& session, std::size_t size) {
  const std::string head = R"({"session":")" + session + R"(","padding":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'r') + tail;
}

class UploadCommandTest : public ::testing::Test {
 protected:
  UploadCommandTest() {
    orn::host::writePrivateFile(codeFile(), code_ + "\n");
  }

  std::filesystem::path codeFile() const { return loopback_.directory() / "upload-code"; }
  std::filesystem::path writeReport(const std::string& contents) const {
    const auto path = loopback_.directory() / "report.json";
    orn::host::writePrivateFile(path, contents);
    return path;
  }

  ProgramResult upload(const std::filesystem::path& report, const std::vector<std::string>& extra = {},
                       const std::optional<std::filesystem::path>& codeFileGiven = std::nullopt,
                       const std::optional<std::string>& endpoint = std::nullopt) {
    std::vector<std::string> arguments{ORRINDEL_TOOL,
                                       "upload",
                                       report.string(),
                                       "--endpoint",
                                       endpoint.value_or(receiver().endpoint()),
                                       "--ca-file",
                                       loopback_.caFile().string(),
                                       "--code-file",
                                       codeFileGiven.value_or(codeFile()).string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ProgramResult result = orn::support::runProgram(arguments);
    EXPECT_EQ(result.standardOutput.find(code_), std::string::npos) << "the upload code was printed";
    EXPECT_EQ(result.standardError.find(code_), std::string::npos) << "the upload code was printed";
    return result;
  }

  orn::receiver::ReportReceiver& receiver() { return loopback_.receiver(); }
  const std::filesystem::path& directory() const { return loopback_.directory(); }

 private:
  std::string code_ = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver loopback_{code_};
};

TEST_F(UploadCommandTest, DeliversASixMebibyteReportUnderTheSessionItCarries) {
  const std::string report = reportWithSession(kSession, kSixMebibytes);

  const ProgramResult result = upload(writeReport(report));

  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "Status: Đã gửi log lên máy chủ. Bạn không cần lấy file.\nHTTP status: 200\n");
  const std::vector<ReceivedUpload> uploads = receiver().uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0].body == report);
  EXPECT_EQ(uploads[0].reportId, "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d");
}

TEST_F(UploadCommandTest, AFailedUploadPrintsItsTextStatusAndReasonAndExitsNonZero) {
  receiver().setResponder([](const ReceivedUpload&) { return ReceiverReply{507, "{}", {}}; });

  const ProgramResult result = upload(writeReport(reportWithSession(kSession, 1000)));

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardOutput,
            "Status: Máy chủ đang đầy. Log còn trong RAM; bấm Gửi lại. Đừng vuốt tắt Halvora trước khi gửi xong.\n"
            "HTTP status: 507\n"
            "Why: the receiver answered HTTP 507\n");
}

TEST_F(UploadCommandTest, AnUploadWithoutAnAnswerSaysWhyNoneCame) {
  const orn::support::ClosedPort closed;
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(closed.port()) + "/halvora-probe/api/v1/reports";

  const ProgramResult result = upload(writeReport(reportWithSession(kSession, 1000)), {}, std::nullopt, endpoint);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardOutput,
            "Status: Chưa gửi được (mạng hoặc ứng dụng bị tạm dừng). Log còn trong RAM; bấm Gửi lại. Đừng vuốt tắt "
            "Halvora trước khi gửi xong.\n"
            "HTTP status: none\n"
            "Why: the connection to 127.0.0.1:" + std::to_string(closed.port()) + " was refused\n");
}

TEST_F(UploadCommandTest, AReceiptThatDoesNotEchoTheReportIsNotADelivery) {
  receiver().setResponder([](const ReceivedUpload& upload) {
    return ReceiverReply{200, R"({"ok":true,"reportId":")" + upload.reportId + R"(","sha256":"00","bytes":1000})", {}};
  });

  const ProgramResult result = upload(writeReport(reportWithSession(kSession, 1000)));

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardOutput.find("\nHTTP status: 200\nWhy: the receiver answered HTTP 200, but its receipt did not "
                                       "echo the report's identifier, SHA-256 digest and size\n"),
            std::string::npos)
      << result.standardOutput;
}

TEST_F(UploadCommandTest, ASessionOptionIsNeededWhenTheFileCarriesNone) {
  const auto report = writeReport(std::string(100, 'x'));

  const ProgramResult withoutSession = upload(report);
  EXPECT_EQ(withoutSession.exitCode, 2);
  EXPECT_NE(withoutSession.standardError.find("--session"), std::string::npos);
  EXPECT_EQ(receiver().requestCount(), 0u);

  const ProgramResult withSession = upload(report, {"--session", kSession});
  EXPECT_EQ(withSession.exitCode, 0) << withSession.standardError;
  EXPECT_EQ(receiver().uploads().size(), 1u);
}

TEST_F(UploadCommandTest, ACodeFileLargerThanAnyCodeIsNotReadThrough) {
  const auto overLimit = directory() / "code-over-limit";
  orn::host::writePrivateFile(overLimit, std::string(4097, 'c'));
  const auto report = writeReport(reportWithSession(kSession, 1000));

  for (const std::filesystem::path& codeFile : {std::filesystem::path("/dev/zero"), overLimit}) {
    const ProgramResult result = upload(report, {}, codeFile);

    EXPECT_EQ(result.exitCode, 2) << codeFile << ": " << result.standardError;
    EXPECT_NE(result.standardError.find("cannot read an upload code"), std::string::npos) << result.standardError;
  }
  EXPECT_EQ(receiver().requestCount(), 0u);
}

TEST_F(UploadCommandTest, AReportFileLargerThanAnyReportIsNotReadThrough) {
  const auto overLimit = writeReport(reportWithSession(kSession, kSixMebibytes + 1));
  for (const std::filesystem::path& report : {std::filesystem::path("/dev/zero"), overLimit}) {
    const ProgramResult result = upload(report);

    EXPECT_EQ(result.exitCode, 2) << report << ": " << result.standardError;
    EXPECT_NE(result.standardError.find("cannot read"), std::string::npos) << result.standardError;
  }
  EXPECT_EQ(receiver().requestCount(), 0u);
}

}  // namespace
