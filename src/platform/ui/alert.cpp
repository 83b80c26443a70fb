/*
 * Implements alerts and their actions as runtime objects. The C++ classes hold the state, and the
 * free functions below adapt them to message sends: they convert arguments, call the C++ method
 * and convert the result. The two class functions register those adapters under their selectors on
 * first use, which the constructors trigger by asking for their class. Choosing an action
 * dismisses the alert through a message send and runs the action's handler from the completion
 * block.
 */
#include "platform/ui/alert.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/array.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/block.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

using HandlerBlock = void(runtime::Object*);

}  // namespace

AlertAction::AlertAction(std::shared_ptr<foundation::String> title, AlertActionStyle style, runtime::Id handler)
    : Object(alertActionClass()), title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

AlertController::AlertController(std::shared_ptr<foundation::String> title, std::shared_ptr<foundation::String> message,
                                 AlertControllerStyle style)
    : ViewController(alertControllerClass()), message_(std::move(message)), style_(style) {
  setTitle(std::move(title));
}

// Needs a non-null action, because its style is read at once; addActionMethod refuses null before
// coming here. At most one Cancel action is kept: after Default and Cancel, a second Cancel throws
// before the push and the list still has two entries.
void AlertController::addAction(std::shared_ptr<AlertAction> action) {
  const auto isCancel = [](const auto& added) { return added->style() == AlertActionStyle::Cancel; };
  if (isCancel(action) && std::any_of(actions_.begin(), actions_.end(), isCancel)) {
    throw runtime::Exception(runtime::kInternalInconsistencyException,
                             "UIAlertController can only have one action with a style of UIAlertActionStyleCancel");
  }
  actions_.push_back(std::move(action));
}

// A disabled action does nothing at all: no dismissal and no handler.
void AlertController::choose(AlertAction& action) {
  if (!action.isEnabled()) return;
  // The block captures this strong reference, so the action lives at least as long as the block
  // does, whatever happens to the controller's list.
  auto chosen = runtime::retainAs(&action);
  auto completion = runtime::makeBlock<void()>([chosen] {
    // The handler is read when the completion runs, not when the action is chosen. It receives the
    // action as its argument, and an action without a handler just dismisses the alert.
    if (runtime::Object* handler = chosen->handler()) runtime::callBlock<HandlerBlock>(handler, chosen.get());
  });
  // Goes through the class's method table, so a replaced dismiss implementation sees this call
  // too. The local completion keeps the block alive for the duration of the send.
  runtime::send<void(bool, runtime::Object*)>(this, runtime::sel("dismissViewControllerAnimated:completion:"), true,
                                              completion.get());
}

namespace {

using runtime::Object;
using runtime::SEL;

Object* alertControllerWithTitleMethod(Object*, SEL cmd, Object* title, Object* message, long long style) {
  return runtime::autoreleased(runtime::make<AlertController>(
      detail::stringArgument(title, cmd), detail::stringArgument(message, cmd), static_cast<AlertControllerStyle>(style)));
}

void addActionMethod(Object* self, SEL cmd, Object* action) {
  auto added = detail::objectArgument<AlertAction>(action, cmd);
  if (!added) throw runtime::Exception(runtime::kInvalidArgumentException, "addAction: needs an action");
  detail::receiver<AlertController>(self, cmd).addAction(std::move(added));
}

Object* actionsMethod(Object* self, SEL cmd) {
  const auto& actions = detail::receiver<AlertController>(self, cmd).actions();
  // The array is a copy made for each call, so actions added later do not appear in one returned
  // earlier.
  return runtime::autoreleased(runtime::make<foundation::Array>(std::vector<runtime::Id>(actions.begin(), actions.end())));
}

Object* messageMethod(Object* self, SEL cmd) { return detail::receiver<AlertController>(self, cmd).message(); }

void setMessageMethod(Object* self, SEL cmd, Object* message) {
  detail::receiver<AlertController>(self, cmd).setMessage(detail::stringArgument(message, cmd));
}

long long preferredStyleMethod(Object* self, SEL cmd) {
  return static_cast<long long>(detail::receiver<AlertController>(self, cmd).preferredStyle());
}

Object* actionWithTitleMethod(Object*, SEL cmd, Object* title, long long style, Object* handler) {
  // blockArgument is given the same signature that choose later calls the handler with; the two
  // must stay in step.
  return runtime::autoreleased(runtime::make<AlertAction>(detail::stringArgument(title, cmd),
                                                          static_cast<AlertActionStyle>(style),
                                                          detail::blockArgument<HandlerBlock>(handler, cmd)));
}

Object* actionTitleMethod(Object* self, SEL cmd) { return detail::receiver<AlertAction>(self, cmd).title(); }

long long actionStyleMethod(Object* self, SEL cmd) {
  return static_cast<long long>(detail::receiver<AlertAction>(self, cmd).style());
}

bool actionIsEnabledMethod(Object* self, SEL cmd) { return detail::receiver<AlertAction>(self, cmd).isEnabled(); }

void actionSetEnabledMethod(Object* self, SEL cmd, bool enabled) {
  detail::receiver<AlertAction>(self, cmd).setEnabled(enabled);
}

}  // namespace

// The initializer of the static runs once, even when several threads arrive together, so the
// methods are added a single time. The superclass is obtained first, as an argument of the
// registration.
runtime::Class* alertControllerClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIAlertController", viewControllerClass(), runtime::platformImagePath());
    // Factories go on the metaclass because the class object itself receives the message. The
    // encoding has to match the C++ function: an object return, then self, _cmd, two objects and a
    // 64-bit integer at offsets 0, 8, 16, 24 and 32.
    registered->metaclass()->addMethod("alertControllerWithTitle:message:preferredStyle:",
                                       &alertControllerWithTitleMethod, "@40@0:8@16@24q32");
    registered->addMethod("addAction:", &addActionMethod, detail::kObjectSetter);
    registered->addMethod("actions", &actionsMethod, detail::kObjectGetter);
    registered->addMethod("message", &messageMethod, detail::kObjectGetter);
    registered->addMethod("setMessage:", &setMessageMethod, detail::kObjectSetter);
    registered->addMethod("preferredStyle", &preferredStyleMethod, detail::kIntegerGetter);
    return registered;
  }();
  return cls;
}

runtime::Class* alertActionClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIAlertAction", runtime::rootClass(), runtime::platformImagePath());
    // Here the integer style comes before the handler, and "@?" marks the handler as a block
    // rather than a plain object.
    registered->metaclass()->addMethod("actionWithTitle:style:handler:", &actionWithTitleMethod, "@40@0:8@16q24@?32");
    registered->addMethod("title", &actionTitleMethod, detail::kObjectGetter);
    registered->addMethod("style", &actionStyleMethod, detail::kIntegerGetter);
    registered->addMethod("isEnabled", &actionIsEnabledMethod, detail::kBoolGetter);
    registered->addMethod("setEnabled:", &actionSetEnabledMethod, detail::kBoolSetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
