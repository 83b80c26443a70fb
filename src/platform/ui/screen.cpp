/*
 * Owns the main screen and registers the screen class. The main screen is made on the first call
 * to main() and is then shared by C++ callers and by sends of mainScreen, so a change to its
 * bounds is seen by both.
 */
#include "platform/ui/screen.h"

#include <memory>

#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;

Object* mainScreenMethod(Object*, SEL) { return &Screen::main(); }
Rect boundsMethod(Object* self, SEL cmd) { return detail::receiver<Screen>(self, cmd).bounds(); }
double scaleMethod(Object* self, SEL cmd) { return detail::receiver<Screen>(self, cmd).scale(); }

}  // namespace

// The static points to a heap-allocated shared_ptr, whose destructor therefore does not run at
// exit; the double dereference goes through that owner to the screen.
Screen& Screen::main() {
  // Never released, so that views can reach it during process exit.
  static const auto* screen = std::make_unique<std::shared_ptr<Screen>>(runtime::make<Screen>(kMainScreenBounds)).release();
  return **screen;
}

runtime::Class* screenClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIScreen", runtime::rootClass(), runtime::platformImagePath());
    registered->metaclass()->addMethod("mainScreen", &mainScreenMethod, detail::kObjectGetter);
    registered->addMethod("bounds", &boundsMethod, detail::kRectGetter);
    registered->addMethod("scale", &scaleMethod, detail::kDoubleGetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
