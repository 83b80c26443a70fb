/*
 * Exposes grey-scale colours to the runtime: the class methods each build a new autoreleased
 * Color, and getWhite:alpha: reads its two components back.
 */
#include "platform/ui/color.h"

#include "platform/runtime/autorelease.h"
#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;

Object* colorWithWhiteMethod(Object*, SEL, double white, double alpha) {
  return runtime::autoreleased(runtime::make<Color>(white, alpha));
}
Object* whiteColorMethod(Object*, SEL) { return runtime::autoreleased(runtime::make<Color>(1.0, 1.0)); }
Object* blackColorMethod(Object*, SEL) { return runtime::autoreleased(runtime::make<Color>(0.0, 1.0)); }
// Clear is black at zero alpha, so getWhite:alpha: reports 0 for both components.
Object* clearColorMethod(Object*, SEL) { return runtime::autoreleased(runtime::make<Color>(0.0, 0.0)); }

bool getWhiteMethod(Object* self, SEL cmd, double* white, double* alpha) {
  const Color& color = detail::receiver<Color>(self, cmd);
  // Either pointer may be null when the caller wants just one component; the result is true
  // regardless.
  if (white != nullptr) *white = color.white();
  if (alpha != nullptr) *alpha = color.alpha();
  return true;
}

}  // namespace

runtime::Class* colorClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIColor", runtime::rootClass(), runtime::platformImagePath());
    runtime::Class* meta = registered->metaclass();
    // The encoding must agree with the function's parameters: self at offset 0, the selector at 8,
    // the two doubles at 16 and 24, 32 bytes in all.
    meta->addMethod("colorWithWhite:alpha:", &colorWithWhiteMethod, "@32@0:8d16d24");
    meta->addMethod("whiteColor", &whiteColorMethod, detail::kObjectGetter);
    meta->addMethod("blackColor", &blackColorMethod, detail::kObjectGetter);
    meta->addMethod("clearColor", &clearColorMethod, detail::kObjectGetter);
    registered->addMethod("getWhite:alpha:", &getWhiteMethod, "B32@0:8^d16^d24");
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
