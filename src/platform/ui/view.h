#pragma once
// Views (runtime class UIView): a rectangle in its superview, shown or hidden, with an ordered list
// of subviews (back to front) and a layer. All views are owned by the main thread.
//
// Methods reached through sends ("{CGRect}" stands for {CGRect={CGPoint=dd}{CGSize=dd}}):
//   frame "{CGRect}16@0:8", setFrame: "v48@0:8{CGRect}16", bounds, setBounds: (same shapes; the
//   bounds origin is always zero here), isHidden "B16@0:8", setHidden: "v20@0:8B16",
//   alpha "d16@0:8", setAlpha: "v24@0:8d16", isUserInteractionEnabled, setUserInteractionEnabled:,
//   autoresizingMask "Q16@0:8", setAutoresizingMask: "v24@0:8Q16", backgroundColor "@16@0:8",
//   setBackgroundColor: "v24@0:8@16", layer "@16@0:8", safeAreaInsets "{UIEdgeInsets=dddd}16@0:8",
//   subviews "@16@0:8" (a new NSArray), superview "@16@0:8", window "@16@0:8",
//   addSubview: "v24@0:8@16", removeFromSuperview "v16@0:8", bringSubviewToFront: "v24@0:8@16",
//   layoutSubviews "v16@0:8", setNeedsLayout "v16@0:8", layoutIfNeeded "v16@0:8".
//
// Layout: a view needs layout when it is made, when its size changes and when setNeedsLayout is
// sent; layoutIfNeeded then sends layoutSubviews through the runtime to each view of the subtree
// that needs it, so a subclass's or an interception's implementation runs. For views in a window
// the display pass does the same on the main queue, as the phone's run loop does at the end of a
// turn. When a view's size changes, its subviews follow their autoresizing masks.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/class.h"
#include "platform/ui/geometry.h"

namespace orn::ui {

class Color;
class Layer;
class Window;

runtime::Class* viewClass();

// Autoresizing mask bits, with the phone's values.
inline constexpr std::uint64_t kAutoresizingNone = 0;
inline constexpr std::uint64_t kAutoresizingFlexibleLeftMargin = 1 << 0;
inline constexpr std::uint64_t kAutoresizingFlexibleWidth = 1 << 1;
inline constexpr std::uint64_t kAutoresizingFlexibleRightMargin = 1 << 2;
inline constexpr std::uint64_t kAutoresizingFlexibleTopMargin = 1 << 3;
inline constexpr std::uint64_t kAutoresizingFlexibleHeight = 1 << 4;
inline constexpr std::uint64_t kAutoresizingFlexibleBottomMargin = 1 << 5;

class View : public runtime::Object {
 public:
  explicit View(runtime::Class* cls = viewClass());
  ~View() override;

  Rect frame() const noexcept { return frame_; }
  void setFrame(const Rect& frame);
  Rect bounds() const noexcept { return {{}, frame_.size}; }
  // Changes the size only; the frame keeps its origin.
  void setBounds(const Rect& bounds);

  bool isHidden() const noexcept { return hidden_; }
  virtual void setHidden(bool hidden);
  double alpha() const noexcept { return alpha_; }
  void setAlpha(double alpha) noexcept { alpha_ = alpha; }
  bool isUserInteractionEnabled() const noexcept { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) noexcept { userInteractionEnabled_ = enabled; }
  std::uint64_t autoresizingMask() const noexcept { return autoresizingMask_; }
  void setAutoresizingMask(std::uint64_t mask) noexcept { autoresizingMask_ = mask; }
  Color* backgroundColor() const noexcept { return backgroundColor_.get(); }
  void setBackgroundColor(std::shared_ptr<Color> color) noexcept { backgroundColor_ = std::move(color); }
  Layer& layer() const noexcept { return *layer_; }
  // What the device reports as this view's safe area; the host and tests set it on windows.
  EdgeInsets safeAreaInsets() const noexcept { return safeAreaInsets_; }
  void setSafeAreaInsets(const EdgeInsets& insets) noexcept { safeAreaInsets_ = insets; }

  // Back to front.
  const std::vector<std::shared_ptr<View>>& subviews() const noexcept { return subviews_; }
  View* superview() const noexcept;
  // The window this view is in (itself, for a window), or null.
  Window* window() noexcept;
  // Adds `view` in front of the other subviews, taking it from its previous superview. Throws the
  // runtime's invalid-argument exception when `view` is this view or one of its ancestors.
  void addSubview(View& view);
  void insertSubviewAtBack(View& view);
  void removeFromSuperview();
  void bringSubviewToFront(View& view);

  // This view's frame in its window's coordinates (its own frame when it has no superview).
  Rect frameInWindow() const noexcept;
  // The deepest shown, interactive view that contains `point` (in this view's coordinates), front
  // first; null when none, as the phone's hit testing decides where a touch lands.
  View* hitTest(Point point) noexcept;

  bool needsLayout() const noexcept { return needsLayout_; }
  void setNeedsLayout();
  void layoutIfNeeded();

 private:
  void insertSubview(View& view, bool atBack);
  void detachFromSuperview();
  void resizeSubviews(Size oldSize);

  Rect frame_;
  bool hidden_ = false;
  double alpha_ = 1.0;
  bool userInteractionEnabled_ = true;
  std::uint64_t autoresizingMask_ = kAutoresizingNone;
  std::shared_ptr<Color> backgroundColor_;
  std::shared_ptr<Layer> layer_;
  EdgeInsets safeAreaInsets_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  bool needsLayout_ = true;
};

}  // namespace orn::ui
