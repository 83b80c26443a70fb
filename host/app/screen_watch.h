#pragma once
// Watches the phone's screen as a tester would and reports what changes: buttons that appear,
// change or go, and alerts that are shown or go (events of host_output.h). It looks whenever it is
// asked to, which the drive does after every item the main loop runs.

#include <memory>
#include <string>
#include <vector>

#include "drive/host_output.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/geometry.h"

namespace orn::host {

class ScreenWatch {
 public:
  explicit ScreenWatch(HostOutput& output) : output_(output) {}

  // Compares the screen with the previous look and reports the differences. Main thread.
  void look();

  // The titles of the buttons shown now, front window first.
  std::vector<std::string> buttonTitles() const;

 private:
  struct SeenButton {
    std::weak_ptr<ui::Button> button;
    std::string title;
    ui::Rect frame;
  };

  void lookAtButtons();
  void lookAtAlert();

  HostOutput& output_;
  std::vector<SeenButton> buttons_;
  std::weak_ptr<ui::AlertController> alert_;
  std::string alertTitle_;
  bool alertShown_ = false;
};

}  // namespace orn::host
