#pragma once
// The tester's cycle with the probe, as drives have it: wait for the floating control, open its
// menu, check the consent text and the four start actions, start a measurement, stop it early when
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
inline constexpr std::string_view kDeliveredStatus = "Đã gửi log lên máy chủ. Bạn không cần lấy file.";

// The measurement lengths the menu offers, in its order.
inline constexpr int kMenuMinutes[] = {30, 15, 60, 2};

// How long the report may take to leave after the stop (the upload gives up after 90 s; the rest
// is the encoding and the digest).
inline constexpr double kUploadWaitSeconds = 300;

// A measurement that a drive starts from the menu: when the tester chooses its start action, and
// its length.
struct Measurement {
  double startAt = 0;
  int minutes = 0;
  friend bool operator==(const Measurement&, const Measurement&) = default;
};

// The first measurement the drive starts, or nullopt when it starts none.
std::optional<Measurement> measurementIn(const Drive& drive);

// The drive with its measurement stopped `secondsAfterStart` after the start: the steps before
// then stay, the later ones go, and the tester chooses "Dừng và gửi ngay", waits for the report
// to leave and reads the status in the menu. Throws std::invalid_argument when the drive starts no
// measurement, or for a stop that is not after its start and before its end.
Drive stoppedEarly(const Drive& drive, double secondsAfterStart);

std::string startActionTitle(int minutes);
std::string consentText(std::string_view reportServerHost);
// The consent text up to the report server's name, the same in every build.
std::string consentTextBeforeServer();

// The upload status that a menu message shows after the consent text, or nullopt when the
// message is not the menu's.
std::optional<std::string> statusInMenuMessage(std::string_view message, std::string_view reportServerHost);

}  // namespace orn::host::cycle
