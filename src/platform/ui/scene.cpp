/*
 * Implements scenes, their sessions and the list of windows in a window scene, and exposes them to
 * message sends. Building a scene also builds its session from the role, so a session is present
 * from the start. Windows enter and leave through attach and detach, and the list holds weak
 * references that are filtered whenever it is read or changed.
 */
#include "platform/ui/scene.h"

#include <utility>

#include "platform/foundation/array.h"
#include "platform/runtime/autorelease.h"
#include "platform/ui/method_support.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace orn::ui {

SceneSession::SceneSession(std::string_view role)
    : Object(sceneSessionClass()), role_(runtime::make<foundation::String>(role)) {}

Scene::Scene(std::string_view role, runtime::Class* cls) : Object(cls), session_(runtime::make<SceneSession>(role)) {}

// A null screen is replaced by the main one, so screen() can dereference its pointer without a
// check.
WindowScene::WindowScene(std::string_view role, std::shared_ptr<Screen> screen, runtime::Class* cls)
    : Scene(role, cls), screen_(screen ? std::move(screen) : runtime::retainAs(&Screen::main())) {}

// Expired entries are skipped but not erased here: if A, B and C joined and B has since died, the
// result is A, C. The strong references returned keep those windows alive while the caller works
// through them.
std::vector<std::shared_ptr<Window>> WindowScene::windows() const {
  std::vector<std::shared_ptr<Window>> live;
  for (const auto& weak : windows_) {
    if (auto window = weak.lock()) live.push_back(std::move(window));
  }
  return live;
}

// Dead entries are swept out first, so the list does not grow with windows that are gone. There is
// no check for a window already listed, so it must be detached before it is attached again or it
// would appear twice.
void WindowScene::attach(Window& window) {
  std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
  // The strong reference is a temporary; only a weak one stays in the list.
  windows_.push_back(runtime::retainAs(&window));
}

void WindowScene::detach(const Window& window) {
  // Comparing addresses is enough to find the window, and expired entries go in the same sweep.
  std::erase_if(windows_, [&window](const auto& weak) { return weak.expired() || weak.lock().get() == &window; });
}

namespace {

using runtime::Object;
using runtime::SEL;

Object* roleMethod(Object* self, SEL cmd) { return &detail::receiver<SceneSession>(self, cmd).role(); }
Object* sessionMethod(Object* self, SEL cmd) { return &detail::receiver<Scene>(self, cmd).session(); }

// The enum's underlying type is long long, matching the integer encoding, so an unattached scene
// answers -1.
long long activationStateMethod(Object* self, SEL cmd) {
  return static_cast<long long>(detail::receiver<Scene>(self, cmd).activationState());
}

Object* screenMethod(Object* self, SEL cmd) { return &detail::receiver<WindowScene>(self, cmd).screen(); }

Object* windowsMethod(Object* self, SEL cmd) {
  const auto windows = detail::receiver<WindowScene>(self, cmd).windows();
  // The array is built from a snapshot, so windows joining or leaving later do not alter it.
  return runtime::autoreleased(runtime::make<foundation::Array>(std::vector<runtime::Id>(windows.begin(), windows.end())));
}

}  // namespace

runtime::Class* sceneSessionClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UISceneSession", runtime::rootClass(), runtime::platformImagePath());
    registered->addMethod("role", &roleMethod, detail::kObjectGetter);
    return registered;
  }();
  return cls;
}

runtime::Class* sceneClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIScene", responderClass(), runtime::platformImagePath());
    registered->addMethod("session", &sessionMethod, detail::kObjectGetter);
    registered->addMethod("activationState", &activationStateMethod, detail::kIntegerGetter);
    return registered;
  }();
  return cls;
}

runtime::Class* windowSceneClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIWindowScene", sceneClass(), runtime::platformImagePath());
    registered->addMethod("screen", &screenMethod, detail::kObjectGetter);
    registered->addMethod("windows", &windowsMethod, detail::kObjectGetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
