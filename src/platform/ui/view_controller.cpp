/*
 * Loads a controller's view on first use and stacks controllers modally in one window. view()
 * sends loadView and viewDidLoad through the runtime, so a subclass's methods run in place of the
 * defaults here. A presenter owns the controller it presents through presented_, which points back
 * weakly through presenting_; present sets the two links and dismiss clears them. The free
 * functions further down turn sends into these C++ calls, and viewControllerClass registers them.
 */
#include "platform/ui/view_controller.h"

#include <string>
#include <utility>

#include "platform/dispatch/main_queue.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "platform/ui/method_support.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace orn::ui {
namespace {

using CompletionBlock = void();

// Completion blocks run once the transition is over: on the main queue, after the current work.
void runAfterTransition(runtime::Id completion) {
  if (!completion) return;
  // The lambda takes over the reference, so the block lives until the queue runs it.
  dispatch::mainAsync([completion = std::move(completion)] { runtime::callBlock<CompletionBlock>(completion.get()); });
}

}  // namespace

ViewController::ViewController(runtime::Class* cls) : Object(cls) {}

ViewController::~ViewController() = default;

View& ViewController::view() {
  // A view stored earlier through setView skips both sends, viewDidLoad included.
  if (!view_) {
    // view_ is still null during this send, so a loadView that asks for view would start loading
    // again.
    runtime::send<void()>(this, runtime::sel("loadView"));
    // Tested again because an overriding loadView may return without having set a view.
    if (!view_) {
      throw runtime::Exception(runtime::kInternalInconsistencyException,
                               std::string(runtime::className(this)) + " loadView did not set a view");
    }
    // Sent once view_ is set, so viewDidLoad can ask for the view without loading it again.
    runtime::send<void()>(this, runtime::sel("viewDidLoad"));
  }
  return *view_;
}

void ViewController::loadDefaultView() {
  auto view = runtime::make<View>();
  view->setFrame(Screen::main().bounds());
  view_ = std::move(view);
}

void ViewController::present(ViewController& controller, bool, runtime::Id completion) {
  // Tested before the quiet returns below, so a wrong controller raises even when this presenter
  // is busy or outside a window.
  if (&controller == this || controller.presentingViewController() != nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException,
                             "Application tried to present modally a view controller that is already being presented");
  }
  // Both ignored cases also drop the completion block: it is never queued.
  if (presented_) return;  // already presenting: the phone logs and ignores it
  // Uses view_ and not view(), so a request to a controller without a loaded view does not load
  // it.
  Window* window = view_ ? view_->window() : nullptr;
  if (window == nullptr) return;  // not in the window hierarchy: ignored as well
  // The links are set before the view is loaded, so the presented controller's viewDidLoad already
  // sees its presenter.
  presented_ = runtime::retainAs(&controller);
  controller.presenting_ = runtime::retainAs(this);
  View& shown = controller.view();
  shown.setFrame(window->bounds());
  // The view fills the window, so its margins are 0 and its length takes the whole change: a
  // window going from 390 to 844 wide gives a view 844 wide.
  shown.setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // Added to the window and not to the presenter's view, so it lies in front of everything the
  // window holds so far.
  window->addSubview(shown);
  runAfterTransition(std::move(completion));
}

void ViewController::dismiss(bool, runtime::Id completion) {
  auto self = runtime::retainAs(this);  // the presenter may hold the last reference to this controller
  // A controller that presents something dismisses that and stays itself. When A presents B and B
  // presents C, a dismiss sent to A removes B and C, while one sent to B or to C removes only C.
  ViewController* presenter = presented_ ? this : presentingViewController();
  if (presenter == nullptr) return;
  // Moving the pointer out leaves the presenter with nothing presented, so it can present again.
  std::shared_ptr<ViewController> controller = std::move(presenter->presented_);
  while (controller) {
    // Does not load a view merely to remove it.
    if (View* shown = controller->viewIfLoaded()) shown->removeFromSuperview();
    controller->presenting_.reset();
    // The next controller is taken out before the current one is released, so the chain survives
    // even when this was its last reference.
    controller = std::move(controller->presented_);
  }
  runAfterTransition(std::move(completion));
}

namespace {

using runtime::Object;
using runtime::SEL;

Object* viewMethod(Object* self, SEL cmd) { return &detail::receiver<ViewController>(self, cmd).view(); }

void setViewMethod(Object* self, SEL cmd, Object* view) {
  detail::receiver<ViewController>(self, cmd).setView(detail::objectArgument<View>(view, cmd));
}

void loadViewMethod(Object* self, SEL cmd) { detail::receiver<ViewController>(self, cmd).loadDefaultView(); }
// Empty, but registered so that the send in view() finds a method when a subclass has none.
void viewDidLoadMethod(Object*, SEL) {}
bool isViewLoadedMethod(Object* self, SEL cmd) { return detail::receiver<ViewController>(self, cmd).isViewLoaded(); }
// Unlike the view method, this never triggers loading; it gives null until a view is set.
Object* viewIfLoadedMethod(Object* self, SEL cmd) { return detail::receiver<ViewController>(self, cmd).viewIfLoaded(); }
Object* titleMethod(Object* self, SEL cmd) { return detail::receiver<ViewController>(self, cmd).title(); }

void setTitleMethod(Object* self, SEL cmd, Object* title) {
  detail::receiver<ViewController>(self, cmd).setTitle(detail::stringArgument(title, cmd));
}

Object* presentedViewControllerMethod(Object* self, SEL cmd) {
  return detail::receiver<ViewController>(self, cmd).presentedViewController();
}

Object* presentingViewControllerMethod(Object* self, SEL cmd) {
  return detail::receiver<ViewController>(self, cmd).presentingViewController();
}

void presentMethod(Object* self, SEL cmd, Object* controller, bool animated, Object* completion) {
  auto presented = detail::objectArgument<ViewController>(controller, cmd);
  // Must come before the dereference below, since present takes a reference.
  if (!presented) {
    throw runtime::Exception(runtime::kInvalidArgumentException, "Application tried to present a nil modal view controller");
  }
  detail::receiver<ViewController>(self, cmd).present(*presented, animated,
                                                      detail::blockArgument<CompletionBlock>(completion, cmd));
}

void dismissMethod(Object* self, SEL cmd, bool animated, Object* completion) {
  detail::receiver<ViewController>(self, cmd).dismiss(animated, detail::blockArgument<CompletionBlock>(completion, cmd));
}

}  // namespace

runtime::Class* viewControllerClass() {
  // Runs once, on the first call. The selectors registered here must include the loadView and
  // viewDidLoad that view() sends.
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIViewController", responderClass(), runtime::platformImagePath());
    registered->addMethod("view", &viewMethod, detail::kObjectGetter);
    registered->addMethod("setView:", &setViewMethod, detail::kObjectSetter);
    registered->addMethod("loadView", &loadViewMethod, detail::kVoidMethod);
    registered->addMethod("viewDidLoad", &viewDidLoadMethod, detail::kVoidMethod);
    registered->addMethod("isViewLoaded", &isViewLoadedMethod, detail::kBoolGetter);
    registered->addMethod("viewIfLoaded", &viewIfLoadedMethod, detail::kObjectGetter);
    registered->addMethod("title", &titleMethod, detail::kObjectGetter);
    registered->addMethod("setTitle:", &setTitleMethod, detail::kObjectSetter);
    registered->addMethod("presentedViewController", &presentedViewControllerMethod, detail::kObjectGetter);
    registered->addMethod("presentingViewController", &presentingViewControllerMethod, detail::kObjectGetter);
    // Offsets in the encoding: self at 0, the selector at 8, the controller at 16, the flag at 24
    // in a 4-byte slot, the block at 28, which makes 36 bytes in all.
    registered->addMethod("presentViewController:animated:completion:", &presentMethod, "v36@0:8@16B24@?28");
    registered->addMethod("dismissViewControllerAnimated:completion:", &dismissMethod, "v24@0:8B16@?20");
    return registered;
  }();
  return cls;
}

runtime::Class* inputWindowControllerClass() {
  // Adds no methods of its own: it inherits them from UIViewController, which the
  // viewControllerClass call registers first if needed.
  static runtime::Class* cls =
      runtime::lookUpOrRegisterClass("UIInputWindowController", viewControllerClass(), runtime::platformImagePath());
  return cls;
}

}  // namespace orn::ui
