/*
 * Keeps a tree of views with its geometry, hit testing and layout. A parent owns its children
 * through subviews_ and a child points back weakly through superview_; insertSubview and
 * detachFromSuperview change both ends together. A size change flows down: setFrame resizes the
 * subviews by their masks, which may resize theirs, and marks the view for layout. Marking
 * requests a layout pass only inside a window; elsewhere the flag waits until layoutIfNeeded sends
 * layoutSubviews.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <array>

#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "platform/ui/layer.h"
#include "platform/ui/layout_pass.h"
#include "platform/ui/window.h"

namespace orn::ui {
namespace {

// Views of this alpha or less are not drawn and receive no touches, as on the phone.
constexpr double kInvisibleAlpha = 0.01;

// One axis of autoresizing: the three parts (leading margin, length, trailing margin) that are
// flexible share the change of the superview's length in proportion to their current sizes.
struct AxisParts {
  double leading;
  double length;
  // Negative when the frame reaches past the superview's far edge.
  double trailing;
};

// With parts 10, 60, 30, the first two flexible and a delta of 35, the flexible total is 70:
// leading gains 5, length gains 30, and the parts become 15, 90, 30, which add up to the new 135.
void resizeAxis(AxisParts& parts, const std::array<bool, 3>& flexible, double delta) {
  const std::array<double*, 3> values{&parts.leading, &parts.length, &parts.trailing};
  double flexibleTotal = 0;
  int flexibleCount = 0;
  for (std::size_t part = 0; part < values.size(); ++part) {
    if (!flexible[part]) continue;
    flexibleTotal += *values[part];
    ++flexibleCount;
  }
  if (flexibleCount == 0) return;  // fixed leading margin and length: the trailing margin absorbs it
  for (std::size_t part = 0; part < values.size(); ++part) {
    if (!flexible[part]) continue;
    // Proportions mean nothing when the flexible parts total zero, so they split the change
    // evenly.
    const double share = flexibleTotal > 0 ? *values[part] / flexibleTotal : 1.0 / flexibleCount;
    *values[part] += delta * share;
  }
}

Rect autoresized(const Rect& frame, std::uint64_t mask, Size oldSize, Size newSize) {
  AxisParts horizontal{frame.origin.x, frame.size.width, oldSize.width - frame.maxX()};
  resizeAxis(horizontal,
             {(mask & kAutoresizingFlexibleLeftMargin) != 0, (mask & kAutoresizingFlexibleWidth) != 0,
              (mask & kAutoresizingFlexibleRightMargin) != 0},
             newSize.width - oldSize.width);
  AxisParts vertical{frame.origin.y, frame.size.height, oldSize.height - frame.maxY()};
  resizeAxis(vertical,
             {(mask & kAutoresizingFlexibleTopMargin) != 0, (mask & kAutoresizingFlexibleHeight) != 0,
              (mask & kAutoresizingFlexibleBottomMargin) != 0},
             newSize.height - oldSize.height);
  return {{horizontal.leading, vertical.leading}, {horizontal.length, vertical.length}};
}

}  // namespace

View::View(runtime::Class* cls) : Object(cls), layer_(runtime::make<Layer>()) {}

View::~View() = default;

void View::setFrame(const Rect& frame) {
  const Size oldSize = frame_.size;
  frame_ = frame;
  // A pure move ends here: subviews are placed relative to this view, so neither they nor the
  // layout change.
  if (oldSize == frame.size) return;
  // Reads the new size from frame_, which must therefore be stored before this call.
  resizeSubviews(oldSize);
  setNeedsLayout();
}

void View::setBounds(const Rect& bounds) { setFrame({frame_.origin, bounds.size}); }

void View::setHidden(bool hidden) { hidden_ = hidden; }

View* View::superview() const noexcept { return superview_.lock().get(); }

Window* View::window() noexcept {
  for (View* view = this; view != nullptr; view = view->superview()) {
    if (auto* window = dynamic_cast<Window*>(view)) return window;
  }
  return nullptr;
}

void View::addSubview(View& view) { insertSubview(view, false); }

void View::insertSubviewAtBack(View& view) { insertSubview(view, true); }

void View::insertSubview(View& view, bool atBack) {
  // Checked before anything changes, so a throw leaves both trees as they were. The walk starts at
  // this view, which covers adding a view to itself.
  for (const View* ancestor = this; ancestor != nullptr; ancestor = ancestor->superview()) {
    if (ancestor == &view) {
      throw runtime::Exception(runtime::kInvalidArgumentException, "Can't add self as subview");
    }
  }
  auto child = runtime::retainAs(&view);
  // Detaching first makes adding a present subview a move, not a duplicate: adding A to [A, B, C]
  // gives [B, C, A]. The reference in child keeps the view alive in between.
  child->detachFromSuperview();
  subviews_.insert(atBack ? subviews_.begin() : subviews_.end(), child);
  child->superview_ = runtime::retainAs(this);
  setNeedsLayout();
}

void View::removeFromSuperview() {
  auto self = runtime::retainAs(this);  // the superview may hold the last reference
  // Read before detaching, which clears superview_.
  View* parent = superview();
  detachFromSuperview();
  if (parent != nullptr) parent->setNeedsLayout();
}

// The caller must hold a reference: the erase may drop the parent's, and superview_ is still
// written afterwards.
void View::detachFromSuperview() {
  if (auto parent = superview_.lock()) {
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& view) { return view.get() == this; }),
                   siblings.end());
  }
  superview_.reset();
}

void View::bringSubviewToFront(View& view) {
  const auto found =
      std::find_if(subviews_.begin(), subviews_.end(), [&view](const auto& subview) { return subview.get() == &view; });
  if (found == subviews_.end()) return;
  // Keeps the order of the others: raising B in [A, B, C, D] gives [A, C, D, B].
  std::rotate(found, found + 1, subviews_.end());
}

// Stops below the window, whose own origin is not added: a view at (5, 5) in a parent at (10, 20)
// gives (15, 25) wherever the window lies.
Rect View::frameInWindow() const noexcept {
  Rect result = frame_;
  for (const View* ancestor = superview(); ancestor != nullptr && dynamic_cast<const Window*>(ancestor) == nullptr;
       ancestor = ancestor->superview()) {
    result.origin.x += ancestor->frame_.origin.x;
    result.origin.y += ancestor->frame_.origin.y;
  }
  if (dynamic_cast<const Window*>(this) != nullptr) result.origin = {};
  return result;
}

View* View::hitTest(Point point) noexcept {
  // A failed test cuts off the whole subtree, so a subview gets no touches where it sticks out of
  // its superview.
  if (hidden_ || alpha_ <= kInvisibleAlpha || !userInteractionEnabled_ || !bounds().contains(point)) return nullptr;
  // The last subview is frontmost, hence the reverse order.
  for (auto subview = subviews_.rbegin(); subview != subviews_.rend(); ++subview) {
    const Point local{point.x - (*subview)->frame_.origin.x, point.y - (*subview)->frame_.origin.y};
    if (View* hit = (*subview)->hitTest(local)) return hit;
  }
  return this;
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  if (Window* shownIn = window()) requestLayoutPass(*shownIn);
}

void View::layoutIfNeeded() {
  auto self = runtime::retainAs(this);  // layoutSubviews may remove this view from its superview
  if (needsLayout_) {
    // Cleared before the send, so a setNeedsLayout from within layoutSubviews survives for the
    // next pass.
    needsLayout_ = false;
    runtime::send<void()>(this, runtime::sel("layoutSubviews"));
  }
  // Copied after the send, so subviews just added are laid out in this call too; the copy also
  // keeps each one alive.
  const auto subviews = subviews_;  // layoutSubviews may add or remove subviews
  for (const auto& subview : subviews) subview->layoutIfNeeded();
}

void View::resizeSubviews(Size oldSize) {
  for (const auto& subview : subviews_) {
    if (subview->autoresizingMask_ == kAutoresizingNone) continue;
    subview->setFrame(autoresized(subview->frame_, subview->autoresizingMask_, oldSize, frame_.size));
  }
}

}  // namespace orn::ui
