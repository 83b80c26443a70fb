#pragma once
// Runner.WarningAlertView: the banner in which the host shows a warning over its map (a camera, a
// speed limit, a sign): its icons in a row on the left, its labels stacked beside them, and a strip
// of lane arrows along its bottom edge. Content the host keeps ready without showing it sits in
// subviews of its own: one hidden, one faded to an alpha the eye does not see. The banner places
// its subviews in its own layoutSubviews, after UIView's, whenever the display pass (or the host)
// lays it out, and counts its layouts.
//
// Runtime classes (image: the host executable; registered with the host's classes,
// runner_classes.h):
//   Runner.WarningAlertView   superclass UIView, with its own layoutSubviews "v16@0:8"
//   Runner.SlowWarningLabel   superclass UILabel, whose text "@16@0:8" takes kSlowLabelSeconds of
//                             the main thread (device time on the virtual clock) to answer
//
// Everything the banner sets on its subviews goes by message send (setText:, setImage:, setFrame:,
// setHidden:, setAlpha:, addSubview:, removeFromSuperview, setNeedsLayout), as the host's code does.
// Main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/class.h"
#include "platform/ui/view.h"

namespace orn::host {

// How long a Runner.SlowWarningLabel takes to give its text.
inline constexpr double kSlowLabelSeconds = 0.0025;

struct WarningAlertViewClasses {
  runtime::Class* view;
  runtime::Class* slowLabel;
};

// Registers both classes with `imagePath` as their image.
WarningAlertViewClasses registerWarningAlertViewClasses(std::string_view imagePath);

class WarningAlertView final : public ui::View {
 public:
  // What the banner, or one of its parts, shows: label texts and images (a null image for an icon
  // that no factory had), in order.
  struct Content {
    std::vector<std::string> labels;
    std::vector<runtime::Id> icons;
  };

  // A banner of the host's class, at `frame`, whose labels are slow to read when `slowLabels`.
  static std::shared_ptr<WarningAlertView> create(ui::Rect frame, bool slowLabels);

  WarningAlertView(runtime::Class* cls, bool slowLabels);

  // Shows `content` in place of what it showed: its labels and image views are kept, added or
  // removed to match, and it asks for layout.
  void show(const Content& content);
  const Content& content() const noexcept { return content_; }
  // Puts `content` in a subview of its own that is hidden, or of `alpha`, in place of the part it
  // had.
  void setHiddenPart(const Content& content);
  void setFadedPart(const Content& content, double alpha);
  // Adds `count` plain views to its strip of lane arrows.
  void addLaneArrows(std::size_t count);

  // Places the subviews in the bounds: what layoutSubviews does after UIView's.
  void placeSubviews();
  std::uint64_t layouts() const noexcept { return layouts_; }

 private:
  // The image views and labels of one part, and the view they are in: the banner itself, or a
  // subview of its own.
  struct Part {
    ui::View* holder = nullptr;
    std::shared_ptr<ui::View> subview;
    std::vector<std::shared_ptr<ui::View>> iconViews;
    std::vector<std::shared_ptr<ui::View>> labels;
  };

  void fill(Part& part, const Content& content);
  // The part, made as a new subview in place of the one it had.
  Part& newPart(std::unique_ptr<Part>& slot);

  const bool slowLabels_;
  Content content_;
  Part shown_;
  std::unique_ptr<Part> hidden_;
  std::unique_ptr<Part> faded_;
  std::shared_ptr<ui::View> laneStrip_;
  std::vector<std::shared_ptr<ui::View>> laneArrows_;
  std::uint64_t layouts_ = 0;
};

}  // namespace orn::host
