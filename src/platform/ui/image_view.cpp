/*
 * Registers the image view class beneath the view class and connects its getter and setter to the
 * C++ ImageView. Setting nil clears the image, and an object that is not an Image raises the
 * runtime's exception before the view changes.
 */
#include "platform/ui/image_view.h"

#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;

Object* imageMethod(Object* self, SEL cmd) { return detail::receiver<ImageView>(self, cmd).image(); }

void setImageMethod(Object* self, SEL cmd, Object* image) {
  detail::receiver<ImageView>(self, cmd).setImage(detail::objectArgument<Image>(image, cmd));
}

}  // namespace

runtime::Class* imageViewClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIImageView", viewClass(), runtime::platformImagePath());
    registered->addMethod("image", &imageMethod, detail::kObjectGetter);
    registered->addMethod("setImage:", &setImageMethod, detail::kObjectSetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
