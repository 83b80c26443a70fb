#pragma once
// Alerts (runtime classes UIAlertController and UIAlertAction). An alert controller is a view
// controller with a title, a message and actions in the order they were added; presenting it
// makes it the presenter's presentedViewController. Choosing an action dismisses the alert and
// then, once the dismissal is over (on the main queue), runs the action's handler, as the phone
// does.
//
// Methods reached through sends:
//   UIAlertController  class method alertControllerWithTitle:message:preferredStyle: "@40@0:8@16@24q32";
//                      addAction: "v24@0:8@16", actions "@16@0:8" (a new NSArray),
//                      message "@16@0:8", setMessage: "v24@0:8@16", preferredStyle "q16@0:8";
//                      title and the rest of UIViewController
//   UIAlertAction      class method actionWithTitle:style:handler: "@40@0:8@16q24@?32", where the
//                      handler is a block void(Object* action) or nil; title "@16@0:8",
//                      style "q16@0:8", isEnabled "B16@0:8", setEnabled: "v20@0:8B16"
// As on the phone, an alert takes at most one cancel-style action: a second one raises the
// runtime's internal-inconsistency exception.

#include <memory>
#include <vector>

#include "platform/foundation/string.h"
#include "platform/runtime/class.h"
#include "platform/ui/view_controller.h"

namespace orn::ui {

runtime::Class* alertControllerClass();
runtime::Class* alertActionClass();

// The phone's values.
enum class AlertActionStyle : long long { Default = 0, Cancel = 1, Destructive = 2 };
enum class AlertControllerStyle : long long { ActionSheet = 0, Alert = 1 };

class AlertAction final : public runtime::Object {
 public:
  // `handler` is a block void(Object* action), or null.
  AlertAction(std::shared_ptr<foundation::String> title, AlertActionStyle style, runtime::Id handler);

  foundation::String* title() const noexcept { return title_.get(); }
  AlertActionStyle style() const noexcept { return style_; }
  runtime::Object* handler() const noexcept { return handler_.get(); }
  bool isEnabled() const noexcept { return enabled_; }
  void setEnabled(bool enabled) noexcept { enabled_ = enabled; }

 private:
  std::shared_ptr<foundation::String> title_;
  AlertActionStyle style_;
  runtime::Id handler_;
  bool enabled_ = true;
};

class AlertController final : public ViewController {
 public:
  AlertController(std::shared_ptr<foundation::String> title, std::shared_ptr<foundation::String> message,
                  AlertControllerStyle style);

  foundation::String* message() const noexcept { return message_.get(); }
  void setMessage(std::shared_ptr<foundation::String> message) noexcept { message_ = std::move(message); }
  AlertControllerStyle preferredStyle() const noexcept { return style_; }
  const std::vector<std::shared_ptr<AlertAction>>& actions() const noexcept { return actions_; }
  void addAction(std::shared_ptr<AlertAction> action);

  // What a tap on the action's button does: dismisses the alert through the runtime and runs the
  // action's handler when the dismissal completes. Disabled actions do nothing.
  void choose(AlertAction& action);

 private:
  std::shared_ptr<foundation::String> message_;
  AlertControllerStyle style_;
  std::vector<std::shared_ptr<AlertAction>> actions_;
};

}  // namespace orn::ui
