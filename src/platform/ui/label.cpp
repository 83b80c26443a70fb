/*
 * Gives labels their default font and exposes text and font to message sends. The runtime methods
 * check the receiver and the argument's kind, then hand over to the C++ Label, which retains what
 * it is given. Text may be null, but the font never is after construction.
 */
#include "platform/ui/label.h"

#include <utility>

#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

constexpr double kDefaultFontSize = 17;

}  // namespace

Label::Label(runtime::Class* cls) : View(cls), font_(runtime::make<Font>(kDefaultFontSize, false)) {
  setUserInteractionEnabled(false);
}

// Replacing null with a new 17-point regular font keeps font_ non-null, which font() relies on
// when it dereferences the pointer.
void Label::setFont(std::shared_ptr<Font> font) {
  font_ = font ? std::move(font) : runtime::make<Font>(kDefaultFontSize, false);
}

namespace {

using runtime::Object;
using runtime::SEL;

Object* textMethod(Object* self, SEL cmd) { return detail::receiver<Label>(self, cmd).text(); }

void setTextMethod(Object* self, SEL cmd, Object* text) {
  detail::receiver<Label>(self, cmd).setText(detail::stringArgument(text, cmd));
}

// Taking the address is valid for the same reason, so this getter never answers nil, unlike the
// one for text.
Object* fontMethod(Object* self, SEL cmd) { return &detail::receiver<Label>(self, cmd).font(); }

void setFontMethod(Object* self, SEL cmd, Object* font) {
  detail::receiver<Label>(self, cmd).setFont(detail::objectArgument<Font>(font, cmd));
}

}  // namespace

runtime::Class* labelClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("UILabel", viewClass(), runtime::platformImagePath());
    registered->addMethod("text", &textMethod, detail::kObjectGetter);
    registered->addMethod("setText:", &setTextMethod, detail::kObjectSetter);
    registered->addMethod("font", &fontMethod, detail::kObjectGetter);
    registered->addMethod("setFont:", &setFontMethod, detail::kObjectSetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
