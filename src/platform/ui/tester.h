#pragma once
// What a tester sees on the phone's screen, and what a tester's finger does: the C++ side for the
// tools and tests that drive the host as a person would. Only the main screen counts, and only
// windows that are shown (not hidden, alpha above 0.01), front to back: a higher window level is
// in front, then the key window, then the window that joined its scene later. Main thread only,
// like everything in the UI.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/geometry.h"
#include "platform/ui/window.h"

namespace orn::ui::tester {

struct ButtonOnScreen {
  std::shared_ptr<Button> button;
  std::string title;
  Rect frame;  // in its window's coordinates
};

struct AlertActionOnScreen {
  std::string title;
  AlertActionStyle style;
  bool enabled;
  friend bool operator==(const AlertActionOnScreen&, const AlertActionOnScreen&) = default;
};

struct AlertOnScreen {
  std::shared_ptr<AlertController> alert;
  std::string title;    // "" when it has none
  std::string message;  // "" when it has none
  std::vector<AlertActionOnScreen> actions;  // in the order they were added
};

// The windows on the main screen that are shown, front to back.
std::vector<std::shared_ptr<Window>> windowsOnScreen();

// The frontmost shown button whose current title is `title` (every view above it in its window
// shown as well), whether or not something covers it.
std::optional<ButtonOnScreen> findButton(std::string_view title);

// The alert at the end of the presentation chain of the frontmost window that shows one.
std::optional<AlertOnScreen> presentedAlert();

// A tap at the centre of the button found by findButton: the touch lands on whatever the phone's
// hit testing finds there, front window first. When that is the button (or inside it) and the
// button is enabled, its touch-up-inside actions are sent through the runtime and true is
// returned; otherwise (no such button, covered by another view or window, disabled) false.
bool tapButton(std::string_view title);

// Chooses the enabled action titled `title` of the presented alert: the alert is dismissed and the
// handler runs from the main queue, so run the main loop to see its effects. False when no alert
// is presented or it has no such enabled action.
bool chooseAlertAction(std::string_view title);

}  // namespace orn::ui::tester
