// The runtime face of views: UIView and its methods.

#include <vector>

#include "platform/foundation/array.h"
#include "platform/runtime/autorelease.h"
#include "platform/ui/color.h"
#include "platform/ui/layer.h"
#include "platform/ui/method_support.h"
#include "platform/ui/responder.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;

// The one place where the methods below turn the untyped receiver into a View; cmd goes along to
// name the selector that was sent.
View& view(Object* self, SEL cmd) { return detail::receiver<View>(self, cmd); }

// The cast gives null for a null pointer as well as for an object of another kind, so callers sort
// out nil first. The dereference relies on throwWrongKind not returning.
View& subviewArgument(Object* subview, SEL cmd) {
  auto* typed = dynamic_cast<View*>(subview);
  if (typed == nullptr) detail::throwWrongKind(subview, cmd, "a view");
  return *typed;
}

Rect frameMethod(Object* self, SEL cmd) { return view(self, cmd).frame(); }
void setFrameMethod(Object* self, SEL cmd, Rect frame) { view(self, cmd).setFrame(frame); }
Rect boundsMethod(Object* self, SEL cmd) { return view(self, cmd).bounds(); }
// Only the size of the argument counts; its origin is dropped.
void setBoundsMethod(Object* self, SEL cmd, Rect bounds) { view(self, cmd).setBounds(bounds); }
bool isHiddenMethod(Object* self, SEL cmd) { return view(self, cmd).isHidden(); }
// setHidden is virtual, so a C++ subclass's override runs from this send as well.
void setHiddenMethod(Object* self, SEL cmd, bool hidden) { view(self, cmd).setHidden(hidden); }
double alphaMethod(Object* self, SEL cmd) { return view(self, cmd).alpha(); }
// Stored as given, without clamping. Hit testing reads it on the next touch, and no layout is
// requested.
void setAlphaMethod(Object* self, SEL cmd, double alpha) { view(self, cmd).setAlpha(alpha); }
bool isUserInteractionEnabledMethod(Object* self, SEL cmd) { return view(self, cmd).isUserInteractionEnabled(); }

void setUserInteractionEnabledMethod(Object* self, SEL cmd, bool enabled) {
  view(self, cmd).setUserInteractionEnabled(enabled);
}

std::uint64_t autoresizingMaskMethod(Object* self, SEL cmd) { return view(self, cmd).autoresizingMask(); }
// Moves nothing now: the mask is read the next time the superview changes size.
void setAutoresizingMaskMethod(Object* self, SEL cmd, std::uint64_t mask) { view(self, cmd).setAutoresizingMask(mask); }
Object* backgroundColorMethod(Object* self, SEL cmd) { return view(self, cmd).backgroundColor(); }

void setBackgroundColorMethod(Object* self, SEL cmd, Object* color) {
  view(self, cmd).setBackgroundColor(detail::objectArgument<Color>(color, cmd));
}

// Never nil, as the constructor makes the layer.
Object* layerMethod(Object* self, SEL cmd) { return &view(self, cmd).layer(); }
// Returns what was set from C++, not a value computed from the view's position; no setter selector
// is registered below.
EdgeInsets safeAreaInsetsMethod(Object* self, SEL cmd) { return view(self, cmd).safeAreaInsets(); }

// Each send builds a fresh array, back to front. It is a snapshot that holds references to the
// subviews, so a caller may add or remove subviews while going through it.
Object* subviewsMethod(Object* self, SEL cmd) {
  const auto& subviews = view(self, cmd).subviews();
  // A raw pointer carries no ownership, so without the autorelease the new array would be gone on
  // return.
  return runtime::autoreleased(runtime::make<foundation::Array>(std::vector<runtime::Id>(subviews.begin(), subviews.end())));
}

Object* superviewMethod(Object* self, SEL cmd) { return view(self, cmd).superview(); }
Object* windowMethod(Object* self, SEL cmd) { return view(self, cmd).window(); }
void addSubviewMethod(Object* self, SEL cmd, Object* subview) {
  // Sending nil does nothing. A view that is the receiver or one of its ancestors passes the kind
  // check here and is refused by insertSubview.
  if (subview != nullptr) view(self, cmd).addSubview(subviewArgument(subview, cmd));
}
// Without a superview this changes nothing.
void removeFromSuperviewMethod(Object* self, SEL cmd) { view(self, cmd).removeFromSuperview(); }

void bringSubviewToFrontMethod(Object* self, SEL cmd, Object* subview) {
  // A view that is not a direct subview passes the kind check and is then ignored.
  if (subview != nullptr) view(self, cmd).bringSubviewToFront(subviewArgument(subview, cmd));
}

// The base implementation lays out nothing: subclasses override it.
void layoutSubviewsMethod(Object*, SEL) {}
// Only marks the view and, inside a window, requests a pass; layoutSubviews does not run within
// this send.
void setNeedsLayoutMethod(Object* self, SEL cmd) { view(self, cmd).setNeedsLayout(); }
// Lays out before returning, and reaches marked subviews even when the receiver itself needs no
// layout.
void layoutIfNeededMethod(Object* self, SEL cmd) { view(self, cmd).layoutIfNeeded(); }

}  // namespace

runtime::Class* viewClass() {
  // Runs once, on the first call, which may come from the default argument of View's constructor.
  // Calling responderClass inside gets the superclass before UIView is registered.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("UIView", responderClass(), runtime::platformImagePath());
    registered->addMethod("frame", &frameMethod, detail::kRectGetter);
    // The encoding must match the function's C++ signature. Here self and the selector take 8
    // bytes each and the rectangle's four doubles 32, which gives the 48 in setFrame:'s encoding.
    registered->addMethod("setFrame:", &setFrameMethod, detail::kRectSetter);
    registered->addMethod("bounds", &boundsMethod, detail::kRectGetter);
    registered->addMethod("setBounds:", &setBoundsMethod, detail::kRectSetter);
    registered->addMethod("isHidden", &isHiddenMethod, detail::kBoolGetter);
    registered->addMethod("setHidden:", &setHiddenMethod, detail::kBoolSetter);
    registered->addMethod("alpha", &alphaMethod, detail::kDoubleGetter);
    registered->addMethod("setAlpha:", &setAlphaMethod, detail::kDoubleSetter);
    registered->addMethod("isUserInteractionEnabled", &isUserInteractionEnabledMethod, detail::kBoolGetter);
    registered->addMethod("setUserInteractionEnabled:", &setUserInteractionEnabledMethod, detail::kBoolSetter);
    registered->addMethod("autoresizingMask", &autoresizingMaskMethod, detail::kUnsignedGetter);
    registered->addMethod("setAutoresizingMask:", &setAutoresizingMaskMethod, detail::kUnsignedSetter);
    registered->addMethod("backgroundColor", &backgroundColorMethod, detail::kObjectGetter);
    registered->addMethod("setBackgroundColor:", &setBackgroundColorMethod, detail::kObjectSetter);
    registered->addMethod("layer", &layerMethod, detail::kObjectGetter);
    registered->addMethod("safeAreaInsets", &safeAreaInsetsMethod, detail::kEdgeInsetsGetter);
    registered->addMethod("subviews", &subviewsMethod, detail::kObjectGetter);
    registered->addMethod("superview", &superviewMethod, detail::kObjectGetter);
    registered->addMethod("window", &windowMethod, detail::kObjectGetter);
    // Shares the setter encoding because the shape is the same: one object in, nothing returned.
    registered->addMethod("addSubview:", &addSubviewMethod, detail::kObjectSetter);
    registered->addMethod("removeFromSuperview", &removeFromSuperviewMethod, detail::kVoidMethod);
    registered->addMethod("bringSubviewToFront:", &bringSubviewToFrontMethod, detail::kObjectSetter);
    // Needed although the base method is empty: layoutIfNeeded sends this selector to views of
    // every class, including those without an override.
    registered->addMethod("layoutSubviews", &layoutSubviewsMethod, detail::kVoidMethod);
    registered->addMethod("setNeedsLayout", &setNeedsLayoutMethod, detail::kVoidMethod);
    registered->addMethod("layoutIfNeeded", &layoutIfNeededMethod, detail::kVoidMethod);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
