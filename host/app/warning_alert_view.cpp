/*
 * Builds the warning banner and places what is in it. The setters create or reuse subviews and ask
 * for layout; the subviews get their frames later, when layoutSubviews reaches placeSubviews().
 * The three parts share fill() and placeContent(), but the shown part sits directly in the banner
 * and is updated in place, while a hidden or faded part is rebuilt in a new subview. The runtime
 * methods are plain functions that get the receiver as an argument and have to find the C++ object
 * behind it first.
 */
#include "app/warning_alert_view.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/runner_classes.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/method_support.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

constexpr double kMargin = 8;
constexpr double kIconSide = 40;
constexpr double kIconSpacing = 4;
constexpr double kLabelHeight = 20;
constexpr double kLabelSpacing = 2;
constexpr double kLaneStripHeight = 6;

// The main thread is busy for that long: device time passes on the virtual clock.
void occupyMainThread(double seconds) {
  if (dispatch::isVirtualClock()) {
    dispatch::advanceVirtualTime(seconds);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

// The lookup starts at the superclass of the registered banner class, not of self's own class, so
// a receiver of a derived class would not lead back into this function without end.
void layoutSubviews(Object* self, SEL cmd) {
  // As Swift's super.layoutSubviews(): whatever UIView answers with runs first.
  runtime::callImp<void()>(runnerClasses().warningViews.view->superclass()->lookup(cmd), self, cmd);
  auto* banner = dynamic_cast<WarningAlertView*>(self);
  if (banner == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  banner->placeSubviews();
}

// The delay comes with every read, before the text is fetched: ten labels read in one pass cost 25
// ms.
Object* slowText(Object* self, SEL cmd) {
  occupyMainThread(kSlowLabelSeconds);
  return ui::detail::receiver<ui::Label>(self, cmd).text();
}

runtime::Class* registered(std::string_view name, runtime::Class* superclass, std::string_view imagePath) {
  runtime::Class* cls = runtime::registerClass(name, superclass, imagePath);
  if (cls == nullptr) throw std::logic_error("the class " + std::string(name) + " exists already");
  return cls;
}

void attach(ui::View& child, ui::View& parent) { send<void(Object*)>(&parent, sel("addSubview:"), &child); }
void place(ui::View& view, ui::Rect frame) { send<void(ui::Rect)>(&view, sel("setFrame:"), frame); }

// Keeps, adds or removes views at the end of `views` until there are `count`.
template <class MakeView>
void resize(std::vector<std::shared_ptr<ui::View>>& views, std::size_t count, ui::View& holder, MakeView makeView) {
  // Going from three views to one takes away the last two; the first stays the same object, so new
  // content does not replace a label that can be reused.
  while (views.size() > count) {
    send<void()>(views.back().get(), sel("removeFromSuperview"));
    views.pop_back();
  }
  while (views.size() < count) {
    views.push_back(makeView());
    attach(*views.back(), holder);
  }
}

// Icons in a row from the left of `area`, labels stacked beside them.
void placeContent(const std::vector<std::shared_ptr<ui::View>>& iconViews,
                  const std::vector<std::shared_ptr<ui::View>>& labels, ui::Rect area) {
  double x = area.origin.x;
  for (const auto& icon : iconViews) {
    place(*icon, {{x, area.origin.y}, {kIconSide, kIconSide}});
    x += kIconSide + kIconSpacing;
  }
  // What the icons leave: in an area 342 wide from x = 8, two icons move x to 96, so the labels
  // get 254. The clamp gives zero, not a negative width, when the icons fill the area.
  const double width = std::max(0.0, area.origin.x + area.size.width - x);
  double y = area.origin.y;
  for (const auto& label : labels) {
    place(*label, {{x, y}, {width, kLabelHeight}});
    y += kLabelHeight + kLabelSpacing;
  }
}

}  // namespace

WarningAlertViewClasses registerWarningAlertViewClasses(std::string_view imagePath) {
  runtime::Class* view = registered("Runner.WarningAlertView", ui::viewClass(), imagePath);
  view->addMethod("layoutSubviews", &layoutSubviews, ui::detail::kVoidMethod);
  runtime::Class* slowLabel = registered("Runner.SlowWarningLabel", ui::labelClass(), imagePath);
  slowLabel->addMethod("text", &slowText, ui::detail::kObjectGetter);
  return {view, slowLabel};
}

std::shared_ptr<WarningAlertView> WarningAlertView::create(ui::Rect frame, bool slowLabels) {
  auto banner = runtime::make<WarningAlertView>(runnerClasses().warningViews.view, slowLabels);
  place(*banner, frame);
  return banner;
}

// The holder is a plain pointer because the banner owns this part; a shared pointer to itself
// would keep the banner alive forever. The shown part's subview stays null.
WarningAlertView::WarningAlertView(runtime::Class* cls, bool slowLabels) : View(cls), slowLabels_(slowLabels) {
  shown_.holder = this;
}

// This content alone is what content() returns; that of the hidden and faded parts is not
// remembered.
void WarningAlertView::show(const Content& content) {
  content_ = content;
  fill(shown_, content);
  send<void()>(this, sel("setNeedsLayout"));
}

void WarningAlertView::setHiddenPart(const Content& content) {
  Part& part = newPart(hidden_);
  fill(part, content);
  // Sent to the part's subview alone: the labels and icons in it are not hidden themselves, they
  // are out of sight through their parent.
  send<void(bool)>(part.subview.get(), sel("setHidden:"), true);
}

void WarningAlertView::setFadedPart(const Content& content, double alpha) {
  Part& part = newPart(faded_);
  fill(part, content);
  send<void(double)>(part.subview.get(), sel("setAlpha:"), alpha);
}

// Adds to the arrows already there: 3 and then 2 make 5, which share the strip's width at the next
// layout.
void WarningAlertView::addLaneArrows(std::size_t count) {
  if (!laneStrip_) {
    laneStrip_ = runtime::make<ui::View>();
    attach(*laneStrip_, *this);
  }
  resize(laneArrows_, laneArrows_.size() + count, *laneStrip_, [] { return runtime::make<ui::View>(); });
  send<void()>(this, sel("setNeedsLayout"));
}

// For a banner of 358 by 72 the content area is 342 by 50 at (8, 8), and the strip runs from y =
// 62 to 68, so three arrows are 114 wide each. The strip's height is kept free even when there is
// no strip.
void WarningAlertView::placeSubviews() {
  ++layouts_;
  const ui::Size size = bounds().size;
  const ui::Rect content{{kMargin, kMargin},
                         {std::max(0.0, size.width - 2 * kMargin), std::max(0.0, size.height - 2 * kMargin - kLaneStripHeight)}};
  placeContent(shown_.iconViews, shown_.labels, content);
  for (const std::unique_ptr<Part>* part : {&hidden_, &faded_}) {
    if (!*part) continue;
    place(*(*part)->subview, content);
    // Frames here are relative to the part's subview, which already sits at the content's origin;
    // passing that origin again would count the margin twice.
    placeContent((*part)->iconViews, (*part)->labels, {{}, content.size});
  }
  if (!laneStrip_) return;
  const ui::Rect strip{{kMargin, size.height - kMargin / 2 - kLaneStripHeight}, {content.size.width, kLaneStripHeight}};
  place(*laneStrip_, strip);
  // The strip can exist without arrows, after a count of 0; the lower bound of 1 avoids dividing
  // by zero then.
  const double arrowWidth = strip.size.width / static_cast<double>(std::max<std::size_t>(1, laneArrows_.size()));
  for (std::size_t index = 0; index < laneArrows_.size(); ++index) {
    place(*laneArrows_[index], {{arrowWidth * static_cast<double>(index), 0}, {arrowWidth, kLaneStripHeight}});
  }
}

void WarningAlertView::fill(Part& part, const Content& content) {
  // The class matters just for labels that resize() adds; since slowLabels_ is const, a banner
  // never mixes the two kinds.
  runtime::Class* labelClass = slowLabels_ ? runnerClasses().warningViews.slowLabel : ui::labelClass();
  resize(part.labels, content.labels.size(), *part.holder, [labelClass] { return runtime::make<ui::Label>(labelClass); });
  for (std::size_t index = 0; index < content.labels.size(); ++index) {
    const runtime::Id text = runtime::make<foundation::String>(content.labels[index]);
    send<void(Object*)>(part.labels[index].get(), sel("setText:"), text.get());
  }
  resize(part.iconViews, content.icons.size(), *part.holder, [] { return runtime::make<ui::ImageView>(); });
  for (std::size_t index = 0; index < content.icons.size(); ++index) {
    send<void(Object*)>(part.iconViews[index].get(), sel("setImage:"), content.icons[index].get());
  }
}

// The old subview must leave the banner before its Part is dropped, or the banner would still show
// it. The holder points to the object that subview owns, so the two are set together.
WarningAlertView::Part& WarningAlertView::newPart(std::unique_ptr<Part>& slot) {
  if (slot) send<void()>(slot->subview.get(), sel("removeFromSuperview"));
  slot = std::make_unique<Part>();
  slot->subview = runtime::make<ui::View>();
  slot->holder = slot->subview.get();
  attach(*slot->subview, *this);
  send<void()>(this, sel("setNeedsLayout"));
  return *slot;
}

}  // namespace orn::host
