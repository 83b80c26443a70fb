/*
 * Keeps named groups of warning banners and drives their place, content and layouts. show() makes
 * a group, change() alters the given properties, and takeAway() ends it; each returns an error
 * text for a name that does not fit, or nothing on success. Banners in the window wait for the
 * display pass, while those outside are laid out by an explicit send. A group may also have one
 * repeating timer that asks for layouts at a set pace.
 */
#include "app/warning_views.h"

#include "platform/runtime/runtime.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::sel;
using runtime::send;

// Banners stacked under the status bar, as many rows as fit above the floating button's corner;
// more than that are put up over the first ones again.
constexpr ui::Rect kFirstBanner{{16, 55}, {358, 72}};
constexpr double kBannerSpacing = 4;
constexpr std::uint64_t kBannerRows = 8;

// Rows are 76 apart: number 3 lands at y = 55 + 3 * 76 = 283, and number 8 is back at 55.
ui::Rect bannerFrame(std::uint64_t number) {
  ui::Rect frame = kFirstBanner;
  frame.origin.y += static_cast<double>(number % kBannerRows) * (kFirstBanner.size.height + kBannerSpacing);
  return frame;
}

// A layout as the host asks for it: the display pass lays out a banner in the window; one out of
// it is laid out at once.
void layOutBanner(WarningAlertView& banner) {
  send<void()>(&banner, sel("setNeedsLayout"));
  // Without the setNeedsLayout above, layoutIfNeeded would find nothing to do on a banner already
  // laid out.
  if (send<Object*()>(&banner, sel("window")) == nullptr) send<void()>(&banner, sel("layoutIfNeeded"));
}

std::string unknownGroup(const std::string& name) { return "the host shows no warning view \"" + name + "\""; }

}  // namespace

WarningViews::WarningViews(std::shared_ptr<ui::View> container) : container_(std::move(container)) {}

// The timers are stopped here; the banners are not taken out of the container.
WarningViews::~WarningViews() {
  for (auto& [name, group] : groups_) {
    if (group.layoutTimer) group.layoutTimer->invalidate();
  }
}

std::optional<std::string> WarningViews::show(const std::string& name, const Appearance& appearance) {
  // Checked before anything is made, so a refused call leaves the existing group as it was.
  if (groups_.contains(name)) return "the host shows warning view \"" + name + "\" already";
  Group& group = groups_[name];
  for (std::size_t index = 0; index < appearance.count; ++index) {
    // The number runs on across groups and is not set back when one is taken away, so a new group
    // starts in the row after the last banner made.
    auto banner = WarningAlertView::create(bannerFrame(shown_++), appearance.slowLabels);
    banner->show(appearance.content);
    if (appearance.hiddenPart) banner->setHiddenPart(*appearance.hiddenPart);
    if (appearance.fadedPart) banner->setFadedPart(*appearance.fadedPart, appearance.fadedAlpha);
    if (appearance.laneArrows != 0) banner->addLaneArrows(appearance.laneArrows);
    if (appearance.hidden) send<void(bool)>(banner.get(), sel("setHidden:"), true);
    group.banners.push_back(std::move(banner));
  }
  // The banners enter the window fully set up, so no layout pass sees them half filled.
  moveToWindow(group, appearance.inWindow);
  if (!appearance.inWindow) layOut(group);
  if (appearance.layoutsPerSecond != 0) layOutRepeatedly(group, appearance.layoutsPerSecond);
  return std::nullopt;
}

std::optional<std::string> WarningViews::change(const std::string& name, const Change& change) {
  const auto found = groups_.find(name);
  if (found == groups_.end()) return unknownGroup(name);
  Group& group = found->second;
  if (change.hidden) {
    for (const auto& banner : group.banners) send<void(bool)>(banner.get(), sel("setHidden:"), *change.hidden);
  }
  if (change.labels || change.icons) {
    for (const auto& banner : group.banners) {
      // Whichever of labels and icons is not given is copied from the banner's present content,
      // into a new Content that show() can then assign over the old one.
      banner->show({change.labels.value_or(banner->content().labels), change.icons.value_or(banner->content().icons)});
    }
  }
  if (change.inWindow) moveToWindow(group, *change.inWindow);
  // Comes after the move, because whether a banner is laid out at once depends on its window now.
  // A change of the hidden flag alone asks for no layout here.
  if (change.labels || change.icons || change.inWindow) layOut(group);
  // A pace of 0 stops the timer; an unset one leaves it running as it is.
  if (change.layoutsPerSecond) layOutRepeatedly(group, *change.layoutsPerSecond);
  return std::nullopt;
}

std::optional<std::string> WarningViews::takeAway(const std::string& name) {
  const auto found = groups_.find(name);
  if (found == groups_.end()) return unknownGroup(name);
  Group& group = found->second;
  if (group.layoutTimer) group.layoutTimer->invalidate();
  for (const auto& banner : group.banners) {
    send<void()>(banner.get(), sel("removeFromSuperview"));
    // Added to the running total before the group goes, so that layouts() does not drop when
    // banners are taken away.
    layoutsOfGroupsTakenAway_ += banner->layouts();
  }
  groups_.erase(found);
  return std::nullopt;
}

// Returns a copy that shares ownership, so the caller's banners outlive takeAway(); an unknown
// name gives an empty list.
std::vector<std::shared_ptr<WarningAlertView>> WarningViews::banners(const std::string& name) const {
  const auto found = groups_.find(name);
  return found != groups_.end() ? found->second.banners : std::vector<std::shared_ptr<WarningAlertView>>{};
}

std::uint64_t WarningViews::layouts() const noexcept {
  std::uint64_t total = layoutsOfGroupsTakenAway_;
  for (const auto& [name, group] : groups_) {
    for (const auto& banner : group.banners) total += banner->layouts();
  }
  return total;
}

void WarningViews::moveToWindow(Group& group, bool inWindow) {
  // A group already in the right place is left alone, so its banners are not added a second time.
  if (group.inWindow == inWindow) return;
  group.inWindow = inWindow;
  for (const auto& banner : group.banners) {
    if (inWindow) {
      send<void(Object*)>(container_.get(), sel("addSubview:"), banner.get());
    } else {
      send<void()>(banner.get(), sel("removeFromSuperview"));
    }
  }
}

void WarningViews::layOutRepeatedly(Group& group, double perSecond) {
  // The old timer is stopped first, so a group never has two running. A pace of 4 gives an
  // interval of 0.25 s, and 0 returns before the division.
  if (group.layoutTimer) group.layoutTimer->invalidate();
  group.layoutTimer.reset();
  if (perSecond == 0) return;
  // Weak pointers, so the timer does not keep banners alive; the list is fixed here, which is
  // enough because a group gets no banners after show().
  std::vector<std::weak_ptr<WarningAlertView>> banners(group.banners.begin(), group.banners.end());
  group.layoutTimer = dispatch::scheduleRepeatingTimer(1.0 / perSecond, 0, [banners = std::move(banners)] {
    for (const auto& weak : banners) {
      if (auto banner = weak.lock()) layOutBanner(*banner);
    }
  });
}

void WarningViews::layOut(const Group& group) {
  for (const auto& banner : group.banners) layOutBanner(*banner);
}

}  // namespace orn::host
