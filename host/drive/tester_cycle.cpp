/*
 * Builds and recognises the texts of the probe's menu, and rewrites a drive so that its
 * measurement ends early. measurementIn finds the start by comparing the chosen alert actions with
 * startActionTitle; stoppedEarly takes its cutting time from that, keeps the earlier steps and
 * appends a fixed closing sequence. The same builders serve for composing and for matching, so a
 * changed wording reaches both.
 */
#include "drive/tester_cycle.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace orn::host::cycle {
namespace {

// The server's name goes between the two halves: this one ends with the opening bracket and the
// next begins with the closing one.
constexpr std::string_view kConsentBeforeServer =
    "Bấm Đồng ý đo sẽ thu chẩn đoán Halvora và tự gửi JSON qua HTTPS đến máy chủ người mời test (";
constexpr std::string_view kConsentAfterServer =
    "). Gồm phiên bản, CPU/RAM, GPS bật/tắt, PiP, lớp/kênh và cảnh báo; không thu tọa độ xe hay ảnh. Không lưu file "
    "log trên máy. Mất mạng: giữ RAM để gửi lại; vuốt tắt ứng dụng sẽ mất log chưa gửi. Bật đo trước khi cắm xe; rút "
    "xe rồi dừng đo để có đủ mốc.";

// The menu's message: the consent text, a blank line, the upload status.
std::string menuMessagePrefix(std::string_view reportServerHost) { return consentText(reportServerHost) + "\n\n"; }

void add(Drive& drive, double at, Action action) { drive.steps.push_back(Step{at, std::move(action)}); }

}  // namespace

std::string startActionTitle(int minutes) { return "Đồng ý đo & gửi — " + std::to_string(minutes) + " phút"; }

std::string consentText(std::string_view reportServerHost) {
  return std::string(kConsentBeforeServer) + std::string(reportServerHost) + std::string(kConsentAfterServer);
}

std::string consentTextBeforeServer() { return std::string(kConsentBeforeServer); }

std::optional<std::string> statusInMenuMessage(std::string_view message, std::string_view reportServerHost) {
  const std::string prefix = menuMessagePrefix(reportServerHost);
  // The whole prefix has to match, server name and blank line included. A message that ends right
  // after it gives an empty status, not nullopt.
  if (!message.starts_with(prefix)) return std::nullopt;
  return std::string(message.substr(prefix.size()));
}

std::optional<Measurement> measurementIn(const Drive& drive) {
  for (const Step& step : drive.steps) {
    const auto* choice = std::get_if<ChooseAlertAction>(&step.action);
    if (choice == nullptr) continue;
    for (const int minutes : kMenuMinutes) {
      // The title is compared with each one the menu can offer, so no number is parsed out of it.
      // A choice of the 15-minute title at 12 s gives {12, 15}.
      if (choice->title == startActionTitle(minutes)) return Measurement{step.at, minutes};
    }
  }
  return std::nullopt;
}

Drive stoppedEarly(const Drive& drive, double secondsAfterStart) {
  const std::optional<Measurement> measurement = measurementIn(drive);
  if (!measurement) throw std::invalid_argument("the drive starts no measurement from the menu");
  const double length = measurement->minutes * 60.0;
  // Written as a negation so that NaN, which fails both comparisons, is refused too. For 2 minutes
  // the length is 120: 119.5 is accepted and 120 is not.
  if (!(secondsAfterStart > 0 && secondsAfterStart < length)) {
    throw std::invalid_argument("a measurement of " + std::to_string(measurement->minutes) +
                                " minutes can only be stopped after more than 0 and fewer than " +
                                std::to_string(static_cast<int>(length)) + " seconds");
  }
  const double stop = measurement->startAt + secondsAfterStart;
  Drive stopped{drive.clock, {}};
  for (const Step& step : drive.steps) {
    // With a start at 10 and a stop after 45 s, the cut is at 55: a step at 54 stays and one at 55
    // goes. Each step is tested by itself, so the steps need not be sorted.
    if (step.at < stop) stopped.steps.push_back(step);
  }

  const std::string title(kMenuTitle);
  const std::string close(kCloseAction);
  // The steps from here on share one time, so only the order in which they are added tells which
  // comes first.
  add(stopped, stop, TapButton{{std::string(kRunningTitle)}});
  add(stopped, stop, ExpectAlert{title, std::nullopt, std::nullopt, std::vector<std::string>{std::string(kStopAction), close}});
  add(stopped, stop, ChooseAlertAction{std::string(kStopAction)});
  // Back to idle once delivered; holding the report when the upload failed.
  const std::vector<std::string> settled{std::string(kIdleTitle), std::string(kHoldingTitle)};
  add(stopped, stop, WaitForButton{settled, kUploadWaitSeconds});
  add(stopped, stop, TapButton{settled});
  // Only the first half of the consent text is expected, because this function is not told the
  // server's name.
  add(stopped, stop, ExpectAlert{title, std::nullopt, consentTextBeforeServer(), std::nullopt});
  add(stopped, stop, ChooseAlertAction{close});
  return stopped;
}

}  // namespace orn::host::cycle
