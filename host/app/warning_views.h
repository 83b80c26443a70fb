#pragma once
// The host's warning views: banners (Runner.WarningAlertView, warning_alert_view.h) that it puts
// up over its map when a warning comes, changes as the warning nears, keeps out of its window for
// a while or takes away. The host calls each group of alike banners by a name of its own. Banners
// in the window are laid out by the display pass; one kept out of it the host lays out itself
// after each change (layoutIfNeeded), as it does to size a banner before showing it. A group can
// also ask for layout many times a second, as an animation does. Main thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/warning_alert_view.h"
#include "platform/dispatch/timer.h"
#include "platform/runtime/object.h"
#include "platform/ui/view.h"

namespace orn::host {

class WarningViews {
 public:
  using Content = WarningAlertView::Content;

  // A group of banners as it is put up.
  struct Appearance {
    std::size_t count = 1;  // banners alike
    Content content{};
    std::optional<Content> hiddenPart{};
    std::optional<Content> fadedPart{};
    double fadedAlpha = 0;
    std::size_t laneArrows = 0;
    bool inWindow = true;
    bool hidden = false;
    double layoutsPerSecond = 0;  // none
    bool slowLabels = false;
  };

  // What changes in a group; nothing for what stays.
  struct Change {
    std::optional<std::vector<std::string>> labels{};
    std::optional<std::vector<runtime::Id>> icons{};
    std::optional<bool> inWindow{};
    std::optional<bool> hidden{};
    std::optional<double> layoutsPerSecond{};  // 0 stops them
  };

  // Banners in the window go into `container`, stacked one below the other under the status bar.
  explicit WarningViews(std::shared_ptr<ui::View> container);
  ~WarningViews();
  WarningViews(const WarningViews&) = delete;
  WarningViews& operator=(const WarningViews&) = delete;

  // Each returns why it could not, or nothing: a name already up, or no group of that name.
  std::optional<std::string> show(const std::string& name, const Appearance& appearance);
  std::optional<std::string> change(const std::string& name, const Change& change);
  // Takes the group off screen and lets its banners go.
  std::optional<std::string> takeAway(const std::string& name);

  // The banners of a group, in the order they were put up; empty for none.
  std::vector<std::shared_ptr<WarningAlertView>> banners(const std::string& name) const;
  // Banners put up so far, and their layouts, those taken away included.
  std::uint64_t shown() const noexcept { return shown_; }
  std::uint64_t layouts() const noexcept;

 private:
  struct Group {
    std::vector<std::shared_ptr<WarningAlertView>> banners;
    bool inWindow = false;
    std::shared_ptr<dispatch::Timer> layoutTimer;
  };

  void moveToWindow(Group& group, bool inWindow);
  void layOutRepeatedly(Group& group, double perSecond);
  static void layOut(const Group& group);

  std::shared_ptr<ui::View> container_;
  std::map<std::string, Group, std::less<>> groups_;
  std::uint64_t shown_ = 0;
  std::uint64_t layoutsOfGroupsTakenAway_ = 0;
};

}  // namespace orn::host
