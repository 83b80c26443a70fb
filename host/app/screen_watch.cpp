/*
 * Turns successive looks at the screen into events. Each look walks the windows for shown buttons,
 * compares them by identity with the remembered ones, then checks the presented alert in the same
 * way. What was seen is held by weak pointers beside copies of its title, so the watch keeps no
 * view alive and can still name one that is gone. buttonTitles() makes a walk of its own and
 * leaves that memory untouched.
 */
#include "app/screen_watch.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ui/tester.h"
#include "platform/ui/view.h"

namespace orn::host {
namespace {

using nlohmann::ordered_json;

// What the phone draws: a view that is not hidden and not transparent, under such ancestors.
constexpr double kInvisibleAlpha = 0.01;

// Alpha is tested view by view, not multiplied down the tree; a view at exactly 0.01 counts as not
// shown.
bool isShown(const ui::View& view) { return !view.isHidden() && view.alpha() > kInvisibleAlpha; }

struct ShownButton {
  std::shared_ptr<ui::Button> button;
  std::string title;
  ui::Rect frame;
};

// Depth first, so a button comes before buttons inside it. A view that is not shown ends the walk
// there, whatever its subviews say.
void collectButtons(ui::View& view, std::vector<ShownButton>& found) {
  if (!isShown(view)) return;
  if (auto* button = dynamic_cast<ui::Button*>(&view)) {
    const foundation::String* title = button->currentTitle();
    found.push_back({runtime::retainAs(button), title ? title->utf8() : std::string(), button->frameInWindow()});
  }
  for (const auto& subview : view.subviews()) collectButtons(*subview, found);
}

std::vector<ShownButton> shownButtons() {
  std::vector<ShownButton> found;
  for (const auto& window : ui::tester::windowsOnScreen()) collectButtons(*window, found);
  return found;
}

ordered_json frameJson(const ui::Rect& frame) {
  return {{"x", frame.origin.x}, {"y", frame.origin.y}, {"width", frame.size.width}, {"height", frame.size.height}};
}

const char* styleName(ui::AlertActionStyle style) {
  switch (style) {
    case ui::AlertActionStyle::Cancel:
      return "cancel";
    case ui::AlertActionStyle::Destructive:
      return "destructive";
    case ui::AlertActionStyle::Default:
      break;
  }
  return "default";
}

}  // namespace

void ScreenWatch::look() {
  lookAtButtons();
  lookAtAlert();
}

std::vector<std::string> ScreenWatch::buttonTitles() const {
  std::vector<std::string> titles;
  for (const ShownButton& shown : shownButtons()) titles.push_back(shown.title);
  return titles;
}

void ScreenWatch::lookAtButtons() {
  const std::vector<ShownButton> now = shownButtons();
  std::vector<SeenButton> stillShown;
  // A freed button fails the lock, and one that is hidden or off the windows is missing from the
  // new list; either is reported under its last known title.
  for (const SeenButton& seen : buttons_) {
    const auto button = seen.button.lock();
    const bool shown = button && std::ranges::any_of(now, [&](const ShownButton& s) { return s.button == button; });
    if (shown) {
      stillShown.push_back(seen);
    } else {
      output_.emit(events::kButtonGone, {{"title", seen.title}});
    }
  }
  buttons_ = std::move(stillShown);

  for (const ShownButton& shown : now) {
    // Searched afresh for each button, because the push_back below can invalidate iterators into
    // buttons_.
    const auto seen = std::ranges::find_if(buttons_, [&](const SeenButton& s) { return s.button.lock() == shown.button; });
    const ordered_json fields{{"title", shown.title}, {"frame", frameJson(shown.frame)}};
    if (seen == buttons_.end()) {
      output_.emit(events::kButtonAppeared, fields);
      buttons_.push_back({shown.button, shown.title, shown.frame});
    } else if (seen->title != shown.title || seen->frame != shown.frame) {
      output_.emit(events::kButtonChanged, fields);
      seen->title = shown.title;
      seen->frame = shown.frame;
    }
  }
}

void ScreenWatch::lookAtAlert() {
  const std::optional<ui::tester::AlertOnScreen> shown = ui::tester::presentedAlert();
  const auto previous = alert_.lock();
  // The same alert is reported once, even if its texts change while it is up.
  if (shown && previous == shown->alert) return;
  if (!shown && !alertShown_) return;

  // An alert replaced by another between two looks gives gone, then shown. The flag is needed
  // because the weak pointer may already be empty while the alert's end is still to be reported.
  if (alertShown_) output_.emit(events::kAlertGone, {{"title", alertTitle_}});
  alertShown_ = shown.has_value();
  alert_.reset();
  if (!shown) return;

  ordered_json actions = ordered_json::array();
  for (const auto& action : shown->actions) actions.push_back({{"title", action.title}, {"style", styleName(action.style)}});
  output_.emit(events::kAlertShown, {{"title", shown->title}, {"message", shown->message}, {"actions", std::move(actions)}});
  alert_ = shown->alert;
  alertTitle_ = shown->title;
}

}  // namespace orn::host
