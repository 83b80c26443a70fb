#include "drive/tester_cycle.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orn::host::cycle {
namespace {

// The menu's message: the consent text, a blank line, the upload status.
std::string menuMessagePrefix(std::string_view reportServerHost) { return consentText(reportServerHost) + "\n\n"; }

std::vector<std::string> startMenuActions() {
  std::vector<std::string> actions;
  for (const int minutes : kMenuMinutes) actions.push_back(startActionTitle(minutes));
  actions.emplace_back(kCloseAction);
  return actions;
}

void add(Drive& drive, double at, Action action) { drive.steps.push_back(Step{at, std::move(action)}); }

}  // namespace

std::string startActionTitle(int minutes) { return "Đồng ý đo & gửi — " + std::to_string(minutes) + " phút"; }

std::string consentText(std::string_view reportServerHost) {
  return "Bấm Đồng ý đo sẽ thu chẩn đoán Halvora và tự gửi JSON qua HTTPS đến máy chủ người mời test (" +
         std::string(reportServerHost) +
         "). Gồm phiên bản, CPU/RAM, GPS bật/tắt, PiP, lớp/kênh và cảnh báo; không thu tọa độ xe hay ảnh. Không lưu "
         "file log trên máy. Mất mạng: giữ RAM để gửi lại; vuốt tắt ứng dụng sẽ mất log chưa gửi. Bật đo trước khi cắm "
         "xe; rút xe rồi dừng đo để có đủ mốc.";
}

std::optional<std::string> statusInMenuMessage(std::string_view message, std::string_view reportServerHost) {
  const std::string prefix = menuMessagePrefix(reportServerHost);
  if (!message.starts_with(prefix)) return std::nullopt;
  return std::string(message.substr(prefix.size()));
}

Drive testerCycleDrive(const TesterCycle& cycle) {
  if (std::ranges::find(kMenuMinutes, cycle.minutes) == std::end(kMenuMinutes)) {
    throw std::invalid_argument("the menu offers measurements of 2, 15, 30 or 60 minutes");
  }
  const double deadline = cycle.minutes * 60.0;
  if (cycle.stopAfterSeconds && !(*cycle.stopAfterSeconds > 0 && *cycle.stopAfterSeconds < deadline)) {
    throw std::invalid_argument("a measurement of " + std::to_string(cycle.minutes) +
                                " minutes can only be stopped after more than 0 and fewer than " +
                                std::to_string(static_cast<int>(deadline)) + " seconds");
  }
  const std::string idle(kIdleTitle);
  const std::string title(kMenuTitle);
  const std::string close(kCloseAction);

  Drive drive{cycle.clock, {}};
  add(drive, 0, WaitForButton{{idle}, kControlWaitSeconds});
  add(drive, 0, TapButton{{idle}});
  add(drive, 0,
      ExpectAlert{title, menuMessagePrefix(cycle.reportServerHost) + std::string(kNothingHeldStatus), std::nullopt,
                  startMenuActions()});
  add(drive, 0, ChooseAlertAction{startActionTitle(cycle.minutes)});

  const double end = cycle.stopAfterSeconds.value_or(deadline);
  if (cycle.stopAfterSeconds) {
    add(drive, end, TapButton{{std::string(kRunningTitle)}});
    add(drive, end, ExpectAlert{title, std::nullopt, std::nullopt, std::vector<std::string>{std::string(kStopAction), close}});
    add(drive, end, ChooseAlertAction{std::string(kStopAction)});
  }

  // Back to idle once delivered; holding the report when the upload failed.
  const std::vector<std::string> settled{idle, std::string(kHoldingTitle)};
  add(drive, end, WaitForButton{settled, kUploadWaitSeconds});
  add(drive, end, TapButton{settled});
  add(drive, end, ExpectAlert{title, std::nullopt, menuMessagePrefix(cycle.reportServerHost), std::nullopt});
  add(drive, end, ChooseAlertAction{close});
  return drive;
}

}  // namespace orn::host::cycle
