#pragma once
// View controllers (runtime class UIViewController): a view loaded on first use, a title, and
// modal presentation.
//
// Loading: the first `view` sends loadView (the default makes a plain view the size of the main
// screen) and then viewDidLoad through the runtime, so a subclass's implementations run.
//
// Presentation follows the phone: presenting sets presentedViewController at once and puts the
// presented controller's view in front, filling the presenter's window; a presenter that already
// presents something, or whose view is not in a window, ignores the request (the phone only logs
// it); presenting a controller that is already presented raises the runtime's invalid-argument
// exception. Dismissing, sent to the presenter or to the presented controller, removes the
// presented controller and everything it presents in turn. Completion blocks (void()) run on the
// main queue afterwards, as they do when the transition ends on the phone.
//
// Methods reached through sends:
//   view "@16@0:8", setView: "v24@0:8@16", loadView "v16@0:8", viewDidLoad "v16@0:8",
//   isViewLoaded "B16@0:8", viewIfLoaded "@16@0:8", title "@16@0:8", setTitle: "v24@0:8@16",
//   presentedViewController "@16@0:8", presentingViewController "@16@0:8",
//   presentViewController:animated:completion: "v36@0:8@16B24@?28",
//   dismissViewControllerAnimated:completion: "v24@0:8B16@?20"
//
// UIInputWindowController, a subclass, is the root view controller of the system's keyboard
// windows (see window.h).

#include <memory>

#include "platform/foundation/string.h"
#include "platform/runtime/class.h"

namespace orn::ui {

class View;

runtime::Class* viewControllerClass();
runtime::Class* inputWindowControllerClass();

class ViewController : public runtime::Object {
 public:
  explicit ViewController(runtime::Class* cls = viewControllerClass());
  ~ViewController() override;

  // Loads the view when needed (through the runtime; see above).
  View& view();
  View* viewIfLoaded() const noexcept { return view_.get(); }
  bool isViewLoaded() const noexcept { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view) noexcept { view_ = std::move(view); }
  // What the default loadView does.
  void loadDefaultView();

  foundation::String* title() const noexcept { return title_.get(); }
  void setTitle(std::shared_ptr<foundation::String> title) noexcept { title_ = std::move(title); }

  ViewController* presentedViewController() const noexcept { return presented_.get(); }
  ViewController* presentingViewController() const noexcept { return presenting_.lock().get(); }

  // `completion` is a block of signature void(), or null.
  void present(ViewController& controller, bool animated, runtime::Id completion);
  void dismiss(bool animated, runtime::Id completion);

 private:
  std::shared_ptr<View> view_;
  std::shared_ptr<foundation::String> title_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
};

}  // namespace orn::ui
