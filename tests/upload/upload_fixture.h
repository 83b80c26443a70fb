#pragma once
// A fresh upload object on a fresh virtual device, pointed at an HTTPS receiver on loopback.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/loopback_receiver.h"
#include "upload/report_upload.h"

namespace upload_test {

// The tester's texts, spelled out here so that a changed text in the code shows as a failure.
inline constexpr std::string_view kNothingHeldText = "Chưa có báo cáo chờ gửi.";
inline constexpr std::string_view kHeldText = "Báo cáo chờ gửi, đang giữ tạm trong RAM.";
inline constexpr std::string_view kConfigurationText = "Bản cài thiếu cấu hình gửi log. Hãy cập nhật tool.";
inline constexpr std::string_view kSendingText = "Đang gửi báo cáo…";
inline constexpr std::string_view kDeliveredText = "Đã gửi log lên máy chủ. Bạn không cần lấy file.";
inline constexpr std::string_view kDiscardedText = "Đã bỏ báo cáo chưa gửi.";
std::string refusedText();
std::string serverFullText();
std::string notSentText();

// Upper case on purpose: the report identifier must still go out in lower case.
inline constexpr std::string_view kSession = "6A1F0B7E-2C4D-4E8F-9A0B-1C2D3E4F5A6B";
inline constexpr std::string_view kReportId = "6a1f0b7e-2c4d-4e8f-9a0b-1c2d3e4f5a6b";

// A JSON report of exactly `size` bytes (at least 16), padded with `fill`.
std::string report(std::size_t size, char fill = 'x');

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ORNReportUpload& upload() { return *upload_; }
  orn::receiver::ReportReceiver& receiver() { return loopback_.receiver(); }
  const orn::receiver::LoopbackReceiver& loopback() const { return loopback_; }
  const std::string& code() const { return code_; }

  // Uploads go to `endpoint` with `code`, trusting the loopback receiver's CA.
  void pointUploadsAt(const std::string& endpoint, const std::string& code);
  // Holds `data` under kSession, checking that it was taken.
  void hold(const std::string& data);
  // Sends the held report and runs the main loop until the attempt has completed.
  void sendAndWait();

  // The status text at each call of the changed callback, in order.
  std::vector<std::string> statusChanges;

 private:
  std::string code_ = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver loopback_{code_};
  std::shared_ptr<ORNReportUpload> upload_;
};

}  // namespace upload_test
