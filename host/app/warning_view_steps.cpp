// What the Runner does for the drive steps of the host's warning views.

#include "app/drive_runner.h"

namespace orn::host {

// Keeps the order and length of the names: a name without an image still takes its place in the
// result.
std::vector<runtime::Id> DriveRunner::icons(const std::vector<std::string>& names, MakeImages::Source source) {
  std::vector<runtime::Id> images;
  for (const std::string& name : names) images.push_back(host_.images->image(name, imageSource(source)));
  return images;
}

std::optional<std::string> DriveRunner::perform(const ShowWarningView& step) {
  // Looks the images up once per content, so all banners of the step's group share the same image
  // objects.
  const auto content = [&](const WarningViewContent& named) {
    return WarningViews::Content{named.labels, icons(named.icons, step.iconSource)};
  };
  WarningViews::Appearance appearance;
  appearance.count = step.count;
  appearance.content = content(step.content);
  // A part the step does not name stays unset, and the banners then get no subview for it.
  if (step.hiddenPart) appearance.hiddenPart = content(*step.hiddenPart);
  if (step.fadedPart) appearance.fadedPart = content(*step.fadedPart);
  appearance.fadedAlpha = step.fadedAlpha;
  appearance.laneArrows = step.extraViews;
  appearance.inWindow = step.inWindow;
  appearance.hidden = step.hidden;
  appearance.layoutsPerSecond = step.layoutsPerSecond;
  appearance.slowLabels = step.slow;
  return host_.warningViews->show(step.view, appearance);
}

// Fields the step leaves out stay unset in the change, which tells the group to keep what it has;
// an icon list that is given but empty removes the icons instead.
std::optional<std::string> DriveRunner::perform(const UpdateWarningView& step) {
  WarningViews::Change change;
  change.labels = step.labels;
  if (step.icons) change.icons = icons(*step.icons, step.iconSource);
  change.inWindow = step.inWindow;
  change.hidden = step.hidden;
  change.layoutsPerSecond = step.layoutsPerSecond;
  return host_.warningViews->change(step.view, change);
}

// Returns the views' own error text when no group has that name.
std::optional<std::string> DriveRunner::perform(const HideWarningView& step) {
  return host_.warningViews->takeAway(step.view);
}

}  // namespace orn::host
