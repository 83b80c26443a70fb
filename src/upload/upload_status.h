#pragma once
// The tester's status texts of the upload, shown by the floating control's menu.

#include <string>
#include <string_view>

#include "upload/upload_protocol.h"

namespace orn::upload::status {

inline constexpr std::string_view kNothingHeld = "Chưa có báo cáo chờ gửi.";
inline constexpr std::string_view kHeld = "Báo cáo chờ gửi, đang giữ tạm trong RAM.";
inline constexpr std::string_view kMissingConfiguration = "Bản cài thiếu cấu hình gửi log. Hãy cập nhật tool.";
inline constexpr std::string_view kSending = "Đang gửi báo cáo…";
inline constexpr std::string_view kDelivered = "Đã gửi log lên máy chủ. Bạn không cần lấy file.";
inline constexpr std::string_view kRefused = "Máy chủ tạm từ chối nhận log. Báo lại người phụ trách test.";
inline constexpr std::string_view kServerFull = "Máy chủ đang đầy.";
inline constexpr std::string_view kNotSent = "Chưa gửi được (mạng hoặc ứng dụng bị tạm dừng).";
inline constexpr std::string_view kFailureSuffix = " Log còn trong RAM; bấm Gửi lại. Đừng vuốt tắt Halvora trước khi gửi xong.";
inline constexpr std::string_view kDiscarded = "Đã bỏ báo cáo chưa gửi.";

// The text after a failed attempt: its class's text joined directly to the failure suffix.
std::string failed(ORNUploadFailureClass failureClass);

}  // namespace orn::upload::status
