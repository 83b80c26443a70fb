/*
 * Keeps the process's single application object and moves it between active, inactive and
 * background. The host's controls go through changeState, which updates the state and then each
 * connected scene, and only afterwards is the matching notification posted, so observers find the
 * application and its scenes in agreement. The state and the flags are atomics, but the scene list
 * and the key window are plain members with no lock. The functions near the end adapt runtime
 * sends to the C++ members, and applicationClass registers them.
 */
#include "platform/ui/application.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/foundation/array.h"
#include "platform/notify/notification_center.h"
#include "platform/runtime/assertion.h"
#include "platform/runtime/autorelease.h"
#include "platform/ui/method_support.h"
#include "platform/ui/notification_names.h"
#include "platform/ui/responder.h"
#include "platform/ui/scene.h"
#include "platform/ui/window.h"

namespace orn::ui {
namespace {

void assertOnMainThread() {
  runtime::assertMainThread("UIApplication state and key window changes belong to the main thread", "UIApplication");
}

SceneActivationState sceneStateFor(ApplicationState state) {
  switch (state) {
    case ApplicationState::Active: return SceneActivationState::ForegroundActive;
    case ApplicationState::Inactive: return SceneActivationState::ForegroundInactive;
    case ApplicationState::Background: return SceneActivationState::Background;
  }
  // The switch covers each enumerator, so only a value cast from outside the enum gets here.
  return SceneActivationState::Unattached;
}

}  // namespace

Application::Application() : Object(applicationClass()) {}

// The static is a plain pointer to a heap-held shared_ptr, so no destructor runs for it at exit
// and its reference keeps the application alive. Local statics are initialised once even when
// threads race, so first callers agree on one object.
Application& Application::shared() {
  // Never released, so that code running during process exit can still reach it.
  static const auto* application =
      std::make_unique<std::shared_ptr<Application>>(runtime::make<Application>()).release();
  return **application;
}

void Application::connectScene(std::shared_ptr<Scene> scene) {
  // Refusing duplicates keeps each scene in the list at most once, so the single erase in
  // disconnectScene is enough.
  if (!scene || std::find(scenes_.begin(), scenes_.end(), scene) != scenes_.end()) return;
  // A scene connected while the application is inactive, for example, enters the list already
  // ForegroundInactive; later changes reach it through changeState.
  scene->setActivationState(sceneStateFor(state()));
  scenes_.push_back(std::move(scene));
}

void Application::disconnectScene(const Scene& scene) {
  const auto found = std::find_if(scenes_.begin(), scenes_.end(), [&scene](const auto& connected) { return connected.get() == &scene; });
  if (found == scenes_.end()) return;
  (*found)->setActivationState(SceneActivationState::Unattached);
  // This drops the list's reference, which may be the last one, so the state is set beforehand and
  // `scene` must not be used afterwards.
  scenes_.erase(found);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> all;
  for (const auto& scene : scenes_) {
    // Scenes of other kinds have no windows to give and are passed over.
    if (const auto* windowScene = dynamic_cast<const WindowScene*>(scene.get())) {
      const auto windows = windowScene->windows();
      all.insert(all.end(), windows.begin(), windows.end());
    }
  }
  return all;
}

void Application::setKeyWindow(Window* window) {
  assertOnMainThread();
  // The strong reference keeps the old window alive through both posts, even if an observer lets
  // go of it. If that window is already gone this is null, and no resign notification is posted.
  const auto previous = keyWindow_.lock();
  if (previous.get() == window) return;
  // Stored before either post, so observers of the resign notification already read the new key
  // window. The member is weak, so being key doesn't keep a window alive.
  keyWindow_ = window ? runtime::retainAs(window) : nullptr;
  if (previous) notify::postNotification(kWindowDidResignKeyNotification, previous.get());
  if (window) notify::postNotification(kWindowDidBecomeKeyNotification, window);
}

void Application::changeState(ApplicationState state) {
  // The store comes before the loop so that code run by a scene's change reads the new application
  // state. Its release order pairs with the acquire load in state().
  state_.store(state, std::memory_order_release);
  for (const auto& scene : scenes_) scene->setActivationState(sceneStateFor(state));
}

void Application::becomeActive() {
  assertOnMainThread();
  if (state() == ApplicationState::Active) return;
  // Coming from the background takes two steps: observers of the first notification read Inactive,
  // those of the second Active. From Inactive only the second step runs.
  if (state() == ApplicationState::Background) {
    changeState(ApplicationState::Inactive);
    notify::postNotification(kApplicationWillEnterForegroundNotification, this);
  }
  changeState(ApplicationState::Active);
  notify::postNotification(kApplicationDidBecomeActiveNotification, this);
}

void Application::resignActive() {
  assertOnMainThread();
  if (state() != ApplicationState::Active) return;
  changeState(ApplicationState::Inactive);
  notify::postNotification(kApplicationWillResignActiveNotification, this);
}

void Application::enterBackground() {
  assertOnMainThread();
  if (state() == ApplicationState::Background) return;
  // Returns at once unless the application is active, so going from Inactive to Background posts
  // just the background notification.
  resignActive();
  changeState(ApplicationState::Background);
  notify::postNotification(kApplicationDidEnterBackgroundNotification, this);
}

void Application::setProtectedDataAvailable(bool available) {
  assertOnMainThread();
  if (isProtectedDataAvailable() == available) return;
  if (available) {
    // The two branches order store and post differently so that the flag reads true while
    // observers run in either case.
    protectedDataAvailable_.store(true, std::memory_order_release);
    notify::postNotification(kApplicationProtectedDataDidBecomeAvailable, this);
  } else {
    notify::postNotification(kApplicationProtectedDataWillBecomeUnavailable, this);
    protectedDataAvailable_.store(false, std::memory_order_release);
  }
}

void Application::resetForTesting() {
  state_.store(ApplicationState::Inactive, std::memory_order_release);
  protectedDataAvailable_.store(true, std::memory_order_release);
  idleTimerDisabled_.store(false, std::memory_order_release);
  scenes_.clear();
  keyWindow_.reset();
}

namespace {

using runtime::Object;
using runtime::SEL;

Object* sharedApplicationMethod(Object*, SEL) { return &Application::shared(); }

long long applicationStateMethod(Object* self, SEL cmd) {
  return static_cast<long long>(detail::receiver<Application>(self, cmd).state());
}

bool isProtectedDataAvailableMethod(Object* self, SEL cmd) {
  return detail::receiver<Application>(self, cmd).isProtectedDataAvailable();
}

bool isIdleTimerDisabledMethod(Object* self, SEL cmd) {
  return detail::receiver<Application>(self, cmd).isIdleTimerDisabled();
}

void setIdleTimerDisabledMethod(Object* self, SEL cmd, bool disabled) {
  detail::receiver<Application>(self, cmd).setIdleTimerDisabled(disabled);
}

Object* connectedScenesMethod(Object* self, SEL cmd) {
  const auto& scenes = detail::receiver<Application>(self, cmd).connectedScenes();
  // The scenes are copied into a vector of strong references for the new array, so connecting or
  // disconnecting a scene later doesn't alter an array already handed out.
  return runtime::autoreleased(runtime::make<foundation::Array>(std::vector<runtime::Id>(scenes.begin(), scenes.end())));
}

Object* keyWindowMethod(Object* self, SEL cmd) { return detail::receiver<Application>(self, cmd).keyWindow(); }

Object* windowsMethod(Object* self, SEL cmd) {
  const auto windows = detail::receiver<Application>(self, cmd).windows();
  return runtime::autoreleased(runtime::make<foundation::Array>(std::vector<runtime::Id>(windows.begin(), windows.end())));
}

}  // namespace

// The lambda runs on the first call only, and asking for responderClass() as the superclass makes
// sure that class exists first. sharedApplication goes on the metaclass because it is sent to the
// class, not to an instance.
runtime::Class* applicationClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIApplication", responderClass(), runtime::platformImagePath());
    registered->metaclass()->addMethod("sharedApplication", &sharedApplicationMethod, detail::kObjectGetter);
    registered->addMethod("applicationState", &applicationStateMethod, detail::kIntegerGetter);
    registered->addMethod("isProtectedDataAvailable", &isProtectedDataAvailableMethod, detail::kBoolGetter);
    registered->addMethod("isIdleTimerDisabled", &isIdleTimerDisabledMethod, detail::kBoolGetter);
    registered->addMethod("setIdleTimerDisabled:", &setIdleTimerDisabledMethod, detail::kBoolSetter);
    registered->addMethod("connectedScenes", &connectedScenesMethod, detail::kObjectGetter);
    registered->addMethod("keyWindow", &keyWindowMethod, detail::kObjectGetter);
    registered->addMethod("windows", &windowsMethod, detail::kObjectGetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
