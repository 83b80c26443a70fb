/*
 * Subclasses of the view, label and picture-in-picture controller classes get getters that raise,
 * stall, refer back to themselves or answer with the wrong type. hostileClasses() sets them up
 * once; the HostileHost constructor makes the instances, puts the views under the root and keeps
 * references to them. The endless list view finds its list through an associated object, and that
 * list's counter is what endlessSubviewReads() reports.
 */
#include "app/hostile_host.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/runner_classes.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/foundation.h"
#include "platform/media/content_source.h"
#include "platform/media/picture_in_picture_controller.h"
#include "platform/media/sample_buffer_display_layer.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/label.h"
#include "platform/ui/method_support.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::SEL;

constexpr double kSlowGetterSeconds = 0.2;

[[noreturn]] ui::Rect frameRaises(Object*, SEL) {
  throw runtime::Exception("NSInternalInconsistencyException", "the banner is being torn down");
}

// A standard C++ exception, so a handler for runtime::Exception alone does not catch it.
[[noreturn]] bool hiddenRaises(Object*, SEL) { throw std::logic_error("overlay state not ready"); }

// The view comes first in its own list, ahead of its real subviews, so a depth-first walk without
// a depth limit or a record of visited views never gets past it.
Object* subviewsWithItself(Object* self, SEL) {
  std::vector<runtime::Id> subviews{runtime::retain(self)};
  // Uses the C++ member; sending the subviews message instead would land in this function again.
  for (const auto& subview : static_cast<ui::View*>(self)->subviews()) subviews.push_back(subview);
  return runtime::autoreleased(runtime::make<foundation::Array>(std::move(subviews)));
}

ui::Rect slowFrame(Object* self, SEL) {
  dispatch::advanceVirtualTime(kSlowGetterSeconds);
  // The frame is the real one, as set by view(); only the time it takes is unusual.
  return static_cast<ui::View*>(self)->frame();
}

// The list behind Runner.EndlessListView's subviews: it claims 2^40 elements, reads the even ones
// as nil and raises for the odd ones, and counts every element asked for.
class EndlessSubviewList final : public Object {
 public:
  explicit EndlessSubviewList(runtime::Class* cls) noexcept : Object(cls) {}
  std::atomic<std::uint64_t> elementReads{0};
};

// At 8 bytes a pointer, room for this many elements would take 8 TiB, so a reader has to cap the
// count before it allocates or loops.
constexpr std::uint64_t kEndlessCount = std::uint64_t{1} << 40;
constexpr char kEndlessListKey = 0;  // its address is the key

unsigned long long endlessCount(Object*, SEL) { return kEndlessCount; }

Object* endlessElement(Object* self, SEL, unsigned long long index) {
  // Counted before the throw, so failed reads count too: a reader that gets nil for index 0 and
  // stops at the exception for index 1 adds 2. Relaxed order is enough because no other data
  // depends on the counter.
  static_cast<EndlessSubviewList*>(self)->elementReads.fetch_add(1, std::memory_order_relaxed);
  if (index % 2 == 1) throw runtime::Exception("NSRangeException", "the list changed while it was read");
  return nullptr;
}

// The result is an EndlessSubviewList, not a foundation::Array, so it has to be read through its
// count and objectAtIndex: messages. The view's association keeps it alive.
Object* endlessSubviews(Object* self, SEL) { return self->associated(&kEndlessListKey).get(); }

// An object as the getter's encoding promises, but of the wrong class, so only a check of the
// class itself shows it.
Object* textIsANumber(Object*, SEL) { return runtime::autoreleased(foundation::Number::of(60LL)); }

[[noreturn]] Object* contentSourceRaises(Object*, SEL) { throw std::runtime_error("content source released"); }

Object* delegateIsANumber(Object*, SEL) { return runtime::autoreleased(foundation::Number::of(7LL)); }

[[noreturn]] bool activeRaises(Object*, SEL) {
  throw runtime::Exception("NSGenericException", "picture in picture state unavailable");
}

// A class already registered under this name is used again, without a check of its superclass.
runtime::Class* subclass(std::string_view name, runtime::Class* superclass) {
  runtime::Class* cls = runtime::lookUpClass(name);
  return cls != nullptr ? cls : runtime::registerClass(name, superclass, hostImagePath());
}

// hostileClasses() fills these by position. All have the same type, so a change of order in one
// place only would still compile and put getters on the wrong classes.
struct HostileClasses {
  runtime::Class* banner;
  runtime::Class* label;
  runtime::Class* overlay;
  runtime::Class* stack;
  runtime::Class* slowMap;
  runtime::Class* endlessList;
  runtime::Class* endlessSubviewList;
  runtime::Class* controller;
  runtime::Class* playbackDelegate;
};

const HostileClasses& hostileClasses() {
  static const HostileClasses classes = [] {
    HostileClasses made{subclass("Runner.SpeedWarningBanner", ui::viewClass()),
                        subclass("Runner.WarningTextLabel", ui::labelClass()),
                        subclass("Runner.AlertOverlayView", ui::viewClass()),
                        subclass("Runner.RouteStackView", ui::viewClass()),
                        subclass("Runner.SlowMapView", ui::viewClass()),
                        subclass("Runner.EndlessListView", ui::viewClass()),
                        subclass("Runner.EndlessSubviewList", runtime::rootClass()),
                        subclass("Runner.HostilePiPController", media::pictureInPictureControllerClass()),
                        subclass("Runner.HostilePlaybackDelegate", runtime::rootClass())};
    made.banner->addMethod("frame", &frameRaises, ui::detail::kRectGetter);
    made.label->addMethod("text", &textIsANumber, ui::detail::kObjectGetter);
    made.overlay->addMethod("isHidden", &hiddenRaises, ui::detail::kBoolGetter);
    made.stack->addMethod("subviews", &subviewsWithItself, ui::detail::kObjectGetter);
    made.slowMap->addMethod("frame", &slowFrame, ui::detail::kRectGetter);
    made.endlessList->addMethod("subviews", &endlessSubviews, ui::detail::kObjectGetter);
    made.endlessSubviewList->addMethod("count", &endlessCount, "Q16@0:8");
    // 24 bytes of arguments: self at 0, the selector at 8 and the 64-bit index at 16.
    made.endlessSubviewList->addMethod("objectAtIndex:", &endlessElement, "@24@0:8Q16");
    made.controller->addMethod("contentSource", &contentSourceRaises, ui::detail::kObjectGetter);
    made.controller->addMethod("delegate", &delegateIsANumber, ui::detail::kObjectGetter);
    made.controller->addMethod("isPictureInPictureActive", &activeRaises, ui::detail::kBoolGetter);
    return made;
  }();
  return classes;
}

std::shared_ptr<ui::View> view(runtime::Class* cls, ui::Rect frame) {
  auto made = runtime::make<ui::View>(cls);
  made->setFrame(frame);
  return made;
}

}  // namespace

HostileHost::HostileHost(ui::View& root) {
  const HostileClasses& classes = hostileClasses();
  auto banner = view(classes.banner, {{16, 120}, {358, 64}});
  auto label = runtime::make<ui::Label>(classes.label);
  label->setFrame({{8, 8}, {200, 24}});
  banner->addSubview(*label);
  auto overlay = view(classes.overlay, {{0, 200}, {390, 120}});
  auto stack = view(classes.stack, {{0, 340}, {390, 200}});
  // With this plain child, the stack's subviews are two: the stack itself, then the child.
  stack->addSubview(*view(ui::viewClass(), {{0, 0}, {390, 40}}));
  auto slowMap = view(classes.slowMap, {{0, 560}, {390, 200}});
  auto endless = view(classes.endlessList, {{0, 780}, {390, 40}});
  endlessSubviews_ = runtime::make<EndlessSubviewList>(classes.endlessSubviewList);
  // Linked before the view joins the root, so whoever finds the view there also finds its list.
  endless->setAssociated(&kEndlessListKey, endlessSubviews_);
  // views_ holds the five outer views; the label and the stack's child are left to their
  // superviews.
  for (const std::shared_ptr<ui::View>& added : {banner, overlay, stack, slowMap, endless}) {
    root.addSubview(*added);
    views_.push_back(added);
  }

  // Covers the message sends below; each result is retained before the scope closes at the end of
  // the constructor.
  runtime::AutoreleaseScope scope;
  runtime::Id layer = media::SampleBufferDisplayLayer::create();
  // Held in a member, so it lives as long as this object whether or not the content source retains
  // it.
  playbackDelegate_ = runtime::make<Object>(classes.playbackDelegate);
  auto source = media::PictureInPictureContentSource::alloc();
  runtime::Id initialisedSource = runtime::retain(runtime::send<Object*(Object*, Object*)>(
      source.get(), runtime::sel("initWithSampleBufferDisplayLayer:playbackDelegate:"), layer.get(),
      playbackDelegate_.get()));
  // Made from the subclass, so the init message goes to an object that already has the overridden
  // getters.
  auto controller = runtime::make<media::PictureInPictureController>(classes.controller);
  // What init returns is kept, not the object it was sent to, since an init may answer with
  // another object or nil.
  controller_ = runtime::retain(runtime::send<Object*(Object*)>(controller.get(), runtime::sel("initWithContentSource:"),
                                                                initialisedSource.get()));
}

std::uint64_t HostileHost::endlessSubviewReads() const noexcept {
  // The cast holds because the constructor stores nothing but an EndlessSubviewList in this
  // member.
  return static_cast<const EndlessSubviewList&>(*endlessSubviews_).elementReads.load(std::memory_order_relaxed);
}

}  // namespace orn::host
