/*
 * Lets tests find and use what a person could see and touch on the main screen. Lookups begin with
 * the shown windows ordered front to back, then search each window's views or its chain of
 * presented controllers. Tapping and choosing build on those lookups, and report false when the
 * target is absent, disabled or, for a button, covered. The window listing asserts the main
 * thread, which covers the other public functions because they pass through it.
 */
#include "platform/ui/tester.h"

#include <algorithm>

#include "platform/runtime/assertion.h"
#include "platform/runtime/message.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"

namespace orn::ui::tester {
namespace {

constexpr double kInvisibleAlpha = 0.01;

void assertOnMainThread() { runtime::assertMainThread("The screen belongs to the main thread", "UITester"); }

// The comparison is strict, so a view with an alpha of exactly 0.01 counts as hidden.
bool isShown(const View& view) { return !view.isHidden() && view.alpha() > kInvisibleAlpha; }

std::string textOf(const foundation::String* text) { return text ? text->utf8() : std::string(); }

// Front to back within one view: the subviews in reverse order, each with its own subtree first,
// then the view itself.
Button* frontmostButton(View& view, std::string_view title) {
  // Returning here drops the whole subtree, since a hidden view hides its subviews too.
  if (!isShown(view)) return nullptr;
  const auto& subviews = view.subviews();
  for (auto subview = subviews.rbegin(); subview != subviews.rend(); ++subview) {
    if (Button* found = frontmostButton(**subview, title)) return found;
  }
  auto* button = dynamic_cast<Button*>(&view);
  if (button == nullptr || button->currentTitle() == nullptr) return nullptr;
  return button->currentTitle()->utf8() == title ? button : nullptr;
}

// A view counts as within itself, so a direct hit on the ancestor also succeeds.
bool isWithin(const View* view, const View& ancestor) {
  for (; view != nullptr; view = view->superview()) {
    if (view == &ancestor) return true;
  }
  return false;
}

// Where a touch at `point` (screen coordinates) lands.
View* viewAt(Point point) {
  for (const auto& window : windowsOnScreen()) {
    // Hit testing expects window coordinates: for a window at (0, 100), the screen point (50, 120)
    // becomes (50, 20).
    const Point local{point.x - window->frame().origin.x, point.y - window->frame().origin.y};
    if (View* hit = window->hitTest(local)) return hit;
  }
  return nullptr;
}

}  // namespace

std::vector<std::shared_ptr<Window>> windowsOnScreen() {
  assertOnMainThread();
  std::vector<std::shared_ptr<Window>> shown;
  for (auto& window : Application::shared().windows()) {
    if (isShown(*window) && &window->screen() == &Screen::main()) shown.push_back(std::move(window));
  }
  std::reverse(shown.begin(), shown.end());  // a window that joined later is in front of its peers
  // Higher levels come first, and the key window leads among equals. The sort must be stable to
  // keep the reversed joining order otherwise: A, B and C joining with levels 0, 1 and 0, and A
  // key, reverse to C, B, A and sort to B, A, C.
  std::stable_sort(shown.begin(), shown.end(), [](const auto& left, const auto& right) {
    if (left->windowLevel() != right->windowLevel()) return left->windowLevel() > right->windowLevel();
    return left->isKeyWindow() && !right->isKeyWindow();
  });
  return shown;
}

std::optional<ButtonOnScreen> findButton(std::string_view title) {
  for (const auto& window : windowsOnScreen()) {
    if (Button* button = frontmostButton(*window, title)) {
      return ButtonOnScreen{runtime::retainAs(button), std::string(title), button->frameInWindow()};
    }
  }
  return std::nullopt;
}

std::optional<AlertOnScreen> presentedAlert() {
  for (const auto& window : windowsOnScreen()) {
    ViewController* top = window->rootViewController();
    if (top == nullptr) continue;
    while (top->presentedViewController() != nullptr) top = top->presentedViewController();
    auto* alert = dynamic_cast<AlertController*>(top);
    // A window without an alert on top is passed over, so an alert in a window further back is
    // still found.
    if (alert == nullptr) continue;
    AlertOnScreen shown{runtime::retainAs(alert), textOf(alert->title()), textOf(alert->message()), {}};
    for (const auto& action : alert->actions()) {
      shown.actions.push_back({textOf(action->title()), action->style(), action->isEnabled()});
    }
    return shown;
  }
  return std::nullopt;
}

bool tapButton(std::string_view title) {
  const auto found = findButton(title);
  // Only the frontmost button with this title is considered; if it is disabled, one behind it is
  // not tried.
  if (!found || !found->button->isEnabled()) return false;
  Window* window = found->button->window();
  if (window == nullptr) return false;
  const Point centre = found->frame.center();
  // The button's frame is relative to its window, so the window's origin is added to get the
  // screen point that viewAt takes.
  const Point onScreen{centre.x + window->frame().origin.x, centre.y + window->frame().origin.y};
  // The touch may land on a subview of the button, which still counts. A hit elsewhere means
  // something covers the button's centre, or it takes no touches there.
  if (!isWithin(viewAt(onScreen), *found->button)) return false;
  // Going through a message send, not a direct C++ call, lets a replaced or overridden method take
  // part as it would for a real tap.
  runtime::send<void(std::uint64_t)>(found->button.get(), runtime::sel("sendActionsForControlEvents:"),
                                     kControlEventTouchUpInside);
  return true;
}

bool chooseAlertAction(std::string_view title) {
  const auto shown = presentedAlert();
  if (!shown) return false;
  for (const auto& action : shown->alert->actions()) {
    // A disabled action is skipped, so a later enabled one with the same title can still be
    // chosen.
    if (action->isEnabled() && textOf(action->title()) == title) {
      // The strong reference in shown keeps the alert alive during this call, even if choosing
      // dismisses it.
      shown->alert->choose(*action);
      return true;
    }
  }
  return false;
}

}  // namespace orn::ui::tester
