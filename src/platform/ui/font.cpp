/*
 * Makes system fonts in regular and bold for runtime callers and reports their size and name. Both
 * class methods build an autoreleased Font that differs only in its bold flag.
 */
#include "platform/ui/font.h"

#include "platform/foundation/string.h"
#include "platform/runtime/autorelease.h"
#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;

Object* systemFontMethod(Object*, SEL, double size) { return runtime::autoreleased(runtime::make<Font>(size, false)); }
Object* boldSystemFontMethod(Object*, SEL, double size) { return runtime::autoreleased(runtime::make<Font>(size, true)); }
double pointSizeMethod(Object* self, SEL cmd) { return detail::receiver<Font>(self, cmd).pointSize(); }

Object* fontNameMethod(Object* self, SEL cmd) {
  // The name depends on the bold flag alone, so fonts of different sizes share it. A new string is
  // made for each call.
  const char* name = detail::receiver<Font>(self, cmd).isBold() ? ".SFUI-Bold" : ".SFUI-Regular";
  return runtime::autoreleased(runtime::make<foundation::String>(name));
}

}  // namespace

runtime::Class* fontClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIFont", runtime::rootClass(), runtime::platformImagePath());
    // Both factories belong on the metaclass since they are sent to UIFont itself; the getters
    // below need an instance.
    registered->metaclass()->addMethod("systemFontOfSize:", &systemFontMethod, "@24@0:8d16");
    registered->metaclass()->addMethod("boldSystemFontOfSize:", &boldSystemFontMethod, "@24@0:8d16");
    registered->addMethod("pointSize", &pointSizeMethod, detail::kDoubleGetter);
    registered->addMethod("fontName", &fontNameMethod, detail::kObjectGetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
