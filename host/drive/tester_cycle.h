#pragma once
// The tester's cycle with the probe, as a drive: wait for the floating control, open its menu,
// check the consent text and the four start actions, start a measurement, stop it early when
// asked, wait until the report has left (or failed to), and open the menu once more to read the
// upload's status. The texts are the probe's, as the tester reads them on screen.

#include <optional>
#include <string>
#include <string_view>

#include "drive/drive.h"

namespace orn::host::cycle {

inline constexpr std::string_view kIdleTitle = "HV TEST";
inline constexpr std::string_view kRunningTitle = "ĐANG ĐO";
inline constexpr std::string_view kHoldingTitle = "GỬI LẠI";
inline constexpr std::string_view kMenuTitle = "Thu dữ liệu Halvora";
inline constexpr std::string_view kStopAction = "Dừng và gửi ngay";
inline constexpr std::string_view kCloseAction = "Đóng";
inline constexpr std::string_view kNothingHeldStatus = "Chưa có báo cáo chờ gửi.";
inline constexpr std::string_view kDeliveredStatus = "Đã gửi log lên máy chủ. Bạn không cần lấy file.";

// The measurement lengths the menu offers, in its order.
inline constexpr int kMenuMinutes[] = {30, 15, 60, 2};

// How long the control may take to show up after launch, and the report to leave after the stop
// (the upload gives up after 90 s; the rest is the encoding and the digest).
inline constexpr double kControlWaitSeconds = 10;
inline constexpr double kUploadWaitSeconds = 300;

struct TesterCycle {
  int minutes = 2;                          // one of kMenuMinutes
  std::optional<double> stopAfterSeconds;   // "Dừng và gửi ngay" then, before the deadline
  DriveClock clock = DriveClock::Virtual;
  std::string reportServerHost;             // as the probe's consent text names it
};

// Throws std::invalid_argument for minutes the menu does not offer, or a stop outside the
// measurement (not after its start and before its end).
Drive testerCycleDrive(const TesterCycle& cycle);

std::string startActionTitle(int minutes);
std::string consentText(std::string_view reportServerHost);

// The upload status that a menu message shows after the consent text, or nullopt when the
// message is not the menu's.
std::optional<std::string> statusInMenuMessage(std::string_view message, std::string_view reportServerHost);

}  // namespace orn::host::cycle
