/*
 * Ties a window to its scene, its root view controller and the application's key-window slot.
 * Showing a window goes through setHidden, which installs the root view; setRootViewController
 * installs it only when the window is already visible, so the two calls work in either order. The
 * free functions further down adapt these methods to runtime sends, and windowClass registers them
 * on UIWindow, from which both keyboard window classes descend.
 */
#include "platform/ui/window.h"

#include <utility>

#include "platform/runtime/message.h"
#include "platform/ui/application.h"
#include "platform/ui/method_support.h"
#include "platform/ui/scene.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"

namespace orn::ui {

// The base version sets the flag without the key-window check of Window::setHidden, which would
// reach for the shared application during construction.
Window::Window(runtime::Class* cls) : View(cls) { View::setHidden(true); }

Window::~Window() = default;

// The scene is held weakly and the lock ends with this expression, so the pointer lasts only as
// long as the scene's other owners; it is null once the scene is gone.
WindowScene* Window::windowScene() const noexcept { return windowScene_.lock().get(); }

void Window::setWindowScene(WindowScene* scene) {
  // Leaves the old scene before joining the new one, so two scenes never list the window together.
  // Passing the current scene again detaches and re-attaches it.
  if (WindowScene* previous = windowScene(); previous != nullptr) previous->detach(*this);
  windowScene_ = scene ? runtime::retainAs(scene) : nullptr;
  if (scene == nullptr) return;
  scene->attach(*this);
  if (frame().size == Size{}) setFrame(scene->screen().bounds());
}

Screen& Window::screen() const {
  WindowScene* scene = windowScene();
  return scene ? scene->screen() : Screen::main();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == rootViewController_) return;
  if (rootViewController_) {
    // viewIfLoaded avoids loading the old controller's view just to remove it, and the superview
    // test leaves alone a view that has since moved elsewhere.
    if (View* oldView = rootViewController_->viewIfLoaded(); oldView != nullptr && oldView->superview() == this) {
      oldView->removeFromSuperview();
    }
  }
  rootViewController_ = std::move(controller);
  // While the window is hidden the view stays unloaded; setHidden(false) installs it later.
  if (!isHidden()) installRootView();
}

void Window::installRootView() {
  if (!rootViewController_) return;
  // Through the runtime, so that the controller's own loadView and viewDidLoad run.
  auto* view = dynamic_cast<View*>(runtime::send<runtime::Object*()>(rootViewController_.get(), runtime::sel("view")));
  // A root view already in this window keeps its frame and its place, so showing the window
  // repeatedly changes nothing.
  if (view == nullptr || view->superview() == this) return;
  view->setFrame(bounds());
  view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // At the back, so that subviews added straight to the window stay in front of the controller's
  // view.
  insertSubviewAtBack(*view);
}

bool Window::isKeyWindow() const noexcept { return Application::shared().keyWindow() == this; }

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }

void Window::makeKeyAndVisible() {
  // Shown first, so the root view is in place before observers hear that the window became key.
  setHidden(false);
  makeKeyWindow();
}

void Window::setHidden(bool hidden) {
  View::setHidden(hidden);
  if (!hidden) {
    installRootView();
  } else if (isKeyWindow()) {
    // Only the key window clears the slot; hiding another window leaves the key window as it is.
    Application::shared().setKeyWindow(nullptr);
  }
}

namespace {

using runtime::Object;
using runtime::SEL;

void makeKeyAndVisibleMethod(Object* self, SEL cmd) { detail::receiver<Window>(self, cmd).makeKeyAndVisible(); }
void makeKeyWindowMethod(Object* self, SEL cmd) { detail::receiver<Window>(self, cmd).makeKeyWindow(); }
bool isKeyWindowMethod(Object* self, SEL cmd) { return detail::receiver<Window>(self, cmd).isKeyWindow(); }
double windowLevelMethod(Object* self, SEL cmd) { return detail::receiver<Window>(self, cmd).windowLevel(); }

void setWindowLevelMethod(Object* self, SEL cmd, double level) {
  detail::receiver<Window>(self, cmd).setWindowLevel(level);
}

Object* rootViewControllerMethod(Object* self, SEL cmd) {
  return detail::receiver<Window>(self, cmd).rootViewController();
}

void setRootViewControllerMethod(Object* self, SEL cmd, Object* controller) {
  detail::receiver<Window>(self, cmd).setRootViewController(detail::objectArgument<ViewController>(controller, cmd));
}

Object* windowSceneMethod(Object* self, SEL cmd) { return detail::receiver<Window>(self, cmd).windowScene(); }

void setWindowSceneMethod(Object* self, SEL cmd, Object* scene) {
  // The argument's strong reference lasts until the call returns; after that the window holds the
  // scene weakly.
  detail::receiver<Window>(self, cmd).setWindowScene(detail::objectArgument<WindowScene>(scene, cmd).get());
}

Object* screenMethod(Object* self, SEL cmd) { return &detail::receiver<Window>(self, cmd).screen(); }

}  // namespace

runtime::Class* windowClass() {
  static runtime::Class* cls = [] {
    // Runs once, on first use. viewClass() is evaluated as an argument, so the superclass is
    // registered before its subclass.
    runtime::Class* registered = runtime::lookUpOrRegisterClass("UIWindow", viewClass(), runtime::platformImagePath());
    registered->addMethod("makeKeyAndVisible", &makeKeyAndVisibleMethod, detail::kVoidMethod);
    registered->addMethod("makeKeyWindow", &makeKeyWindowMethod, detail::kVoidMethod);
    registered->addMethod("isKeyWindow", &isKeyWindowMethod, detail::kBoolGetter);
    registered->addMethod("windowLevel", &windowLevelMethod, detail::kDoubleGetter);
    registered->addMethod("setWindowLevel:", &setWindowLevelMethod, detail::kDoubleSetter);
    registered->addMethod("rootViewController", &rootViewControllerMethod, detail::kObjectGetter);
    registered->addMethod("setRootViewController:", &setRootViewControllerMethod, detail::kObjectSetter);
    registered->addMethod("windowScene", &windowSceneMethod, detail::kObjectGetter);
    registered->addMethod("setWindowScene:", &setWindowSceneMethod, detail::kObjectSetter);
    registered->addMethod("screen", &screenMethod, detail::kObjectGetter);
    return registered;
  }();
  return cls;
}

runtime::Class* textEffectsWindowClass() {
  static runtime::Class* cls =
      runtime::lookUpOrRegisterClass("UITextEffectsWindow", windowClass(), runtime::platformImagePath());
  return cls;
}

runtime::Class* remoteKeyboardWindowClass() {
  static runtime::Class* cls =
      runtime::lookUpOrRegisterClass("UIRemoteKeyboardWindow", textEffectsWindowClass(), runtime::platformImagePath());
  return cls;
}

}  // namespace orn::ui
