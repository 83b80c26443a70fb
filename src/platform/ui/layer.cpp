/*
 * Registers the layer class directly under the root class and forwards the corner radius getter
 * and setter to the C++ Layer. The radius is stored exactly as given, with no clamping, so a
 * negative value reads back negative.
 */
#include "platform/ui/layer.h"

#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;

double cornerRadiusMethod(Object* self, SEL cmd) { return detail::receiver<Layer>(self, cmd).cornerRadius(); }
void setCornerRadiusMethod(Object* self, SEL cmd, double radius) {
  detail::receiver<Layer>(self, cmd).setCornerRadius(radius);
}

}  // namespace

runtime::Class* layerClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("CALayer", runtime::rootClass(), runtime::platformImagePath());
    registered->addMethod("cornerRadius", &cornerRadiusMethod, detail::kDoubleGetter);
    registered->addMethod("setCornerRadius:", &setCornerRadiusMethod, detail::kDoubleSetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
