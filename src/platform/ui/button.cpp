/*
 * Stores a button's titles and title colours by control state and copies the current title into a
 * label that is built only when asked for. Lookups of both kinds share forState, which supplies
 * the fallback to the normal state. setTitle and the label's creation both end in
 * showCurrentTitle, so titles may be set before or after the label exists.
 */
#include "platform/ui/button.h"

#include <utility>

#include "platform/runtime/autorelease.h"
#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

// Matches the state as a whole key, not bit by bit. With titles for 0 and 2, state 2 gets its own,
// while state 3 (highlighted and disabled) has no entry and gets the one for 0. Without an entry
// for 0 either, the result is null. The pointer is borrowed from the map and lasts only as long as
// something still owns the value.
template <class Value>
Value* forState(const std::map<std::uint64_t, std::shared_ptr<Value>>& values, std::uint64_t state) {
  auto found = values.find(state);
  if (found == values.end()) found = values.find(kControlStateNormal);
  return found == values.end() ? nullptr : found->second.get();
}

}  // namespace

Button::Button(ButtonType type, runtime::Class* cls) : Control(cls), type_(type) {}

void Button::setTitle(std::shared_ptr<foundation::String> title, std::uint64_t state) {
  if (title) {
    titles_.insert_or_assign(state, std::move(title));
  } else {
    // Erasing matters: a stored null would be found by forState and returned as it is, hiding the
    // normal title.
    titles_.erase(state);
  }
  // Needed whichever state was set, since a new normal title may be what the current state falls
  // back to.
  showCurrentTitle();
}

foundation::String* Button::titleForState(std::uint64_t state) const noexcept { return forState(titles_, state); }

void Button::setTitleColor(std::shared_ptr<Color> color, std::uint64_t state) {
  if (color) {
    titleColors_.insert_or_assign(state, std::move(color));
  } else {
    titleColors_.erase(state);
  }
}

Color* Button::titleColorForState(std::uint64_t state) const noexcept { return forState(titleColors_, state); }

Label& Button::titleLabel() {
  if (!titleLabel_) {
    // The member must be filled before showCurrentTitle runs, because that method returns early
    // while there is no label.
    titleLabel_ = runtime::make<Label>();
    titleLabel_->setFrame(bounds());
    // The frame is taken from the bounds once, here; the flexible width and height let the label
    // follow later size changes.
    titleLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    addSubview(*titleLabel_);
    // Titles set before this point were only stored, so the label has to pick up the current one
    // now.
    showCurrentTitle();
  }
  return *titleLabel_;
}

void Button::showCurrentTitle() {
  if (!titleLabel_) return;
  foundation::String* title = currentTitle();
  // currentTitle gives a borrowed pointer, so it is retained for the label to share. With no title
  // at all, null replaces the old text.
  titleLabel_->setText(title ? runtime::retainAs(title) : nullptr);
}

namespace {

using runtime::Object;
using runtime::SEL;

Object* buttonWithTypeMethod(Object* self, SEL, long long type) {
  // Hands the receiver's class to the constructor in place of the default buttonClass(), so the
  // new object isn't tied to UIButton itself.
  return runtime::autoreleased(runtime::make<Button>(static_cast<ButtonType>(type), detail::receivingClass(self)));
}

long long buttonTypeMethod(Object* self, SEL cmd) {
  return static_cast<long long>(detail::receiver<Button>(self, cmd).buttonType());
}

void setTitleMethod(Object* self, SEL cmd, Object* title, std::uint64_t state) {
  detail::receiver<Button>(self, cmd).setTitle(detail::stringArgument(title, cmd), state);
}

Object* titleForStateMethod(Object* self, SEL cmd, std::uint64_t state) {
  return detail::receiver<Button>(self, cmd).titleForState(state);
}

Object* currentTitleMethod(Object* self, SEL cmd) { return detail::receiver<Button>(self, cmd).currentTitle(); }

void setTitleColorMethod(Object* self, SEL cmd, Object* color, std::uint64_t state) {
  detail::receiver<Button>(self, cmd).setTitleColor(detail::objectArgument<Color>(color, cmd), state);
}

Object* titleColorForStateMethod(Object* self, SEL cmd, std::uint64_t state) {
  return detail::receiver<Button>(self, cmd).titleColorForState(state);
}

// Reading this property can change the view tree, as the first call creates the label and adds it
// as a subview.
Object* titleLabelMethod(Object* self, SEL cmd) { return &detail::receiver<Button>(self, cmd).titleLabel(); }

}  // namespace

runtime::Class* buttonClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIButton", controlClass(), runtime::platformImagePath());
    registered->metaclass()->addMethod("buttonWithType:", &buttonWithTypeMethod, "@24@0:8q16");
    registered->addMethod("buttonType", &buttonTypeMethod, detail::kIntegerGetter);
    registered->addMethod("setTitle:forState:", &setTitleMethod, "v32@0:8@16Q24");
    registered->addMethod("titleForState:", &titleForStateMethod, "@24@0:8Q16");
    registered->addMethod("currentTitle", &currentTitleMethod, detail::kObjectGetter);
    registered->addMethod("setTitleColor:forState:", &setTitleColorMethod, "v32@0:8@16Q24");
    registered->addMethod("titleColorForState:", &titleColorForStateMethod, "@24@0:8Q16");
    registered->addMethod("titleLabel", &titleLabelMethod, detail::kObjectGetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
