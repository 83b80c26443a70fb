#pragma once
// The application (runtime class UIApplication): one per process, with its state, protected-data
// availability, idle-timer setting, connected scenes and key window.
//
// Methods reached through sends:
//   class method  sharedApplication "@16@0:8"
//   instance      applicationState "q16@0:8" (0 active, 1 inactive, 2 background),
//                 isProtectedDataAvailable "B16@0:8", isIdleTimerDisabled "B16@0:8",
//                 setIdleTimerDisabled: "v20@0:8B16", connectedScenes "@16@0:8" (a new NSArray, in
//                 connection order; the phone gives an NSSet, whose order is its own), keyWindow "@16@0:8", windows "@16@0:8" (the windows of every
//                 connected window scene, in order)
//
// The state and the flags can be read from any thread. The host's controls below are the device's
// side: they change the state and post the notifications the phone posts, in the phone's order,
// synchronously on the main thread (they must be called there).

#include <atomic>
#include <memory>
#include <vector>

#include "platform/runtime/class.h"

namespace orn::ui {

class Scene;
class Window;

runtime::Class* applicationClass();

// The phone's values.
enum class ApplicationState : long long { Active = 0, Inactive = 1, Background = 2 };

class Application final : public runtime::Object {
 public:
  Application();

  // The shared application; it lives for the whole process.
  static Application& shared();

  ApplicationState state() const noexcept { return state_.load(std::memory_order_acquire); }
  bool isProtectedDataAvailable() const noexcept { return protectedDataAvailable_.load(std::memory_order_acquire); }
  bool isIdleTimerDisabled() const noexcept { return idleTimerDisabled_.load(std::memory_order_acquire); }
  void setIdleTimerDisabled(bool disabled) noexcept { idleTimerDisabled_.store(disabled, std::memory_order_release); }

  const std::vector<std::shared_ptr<Scene>>& connectedScenes() const noexcept { return scenes_; }
  // Connecting gives the scene the activation state that matches the application's state.
  void connectScene(std::shared_ptr<Scene> scene);
  void disconnectScene(const Scene& scene);
  // The windows of every connected window scene, in order.
  std::vector<std::shared_ptr<Window>> windows() const;

  Window* keyWindow() const noexcept { return keyWindow_.lock().get(); }
  // Makes `window` (or none) the key window, posting the resign and become notifications. Used by
  // the windows themselves.
  void setKeyWindow(Window* window);

  // The host's controls. Each does nothing when the application is already in the target state.
  // Launch leaves the application inactive; becoming active from the background passes through
  // UIApplicationWillEnterForegroundNotification.
  void becomeActive();
  // Active → inactive: UIApplicationWillResignActiveNotification.
  void resignActive();
  // Resigns active first when active, then UIApplicationDidEnterBackgroundNotification.
  void enterBackground();
  // UIApplicationProtectedDataWillBecomeUnavailable is posted while the data is still available;
  // UIApplicationProtectedDataDidBecomeAvailable once it is.
  void setProtectedDataAvailable(bool available);

  // Tests: back to launch (inactive, protected data available, idle timer enabled, no scenes and
  // no key window), without posting anything.
  void resetForTesting();

 private:
  void changeState(ApplicationState state);

  std::atomic<ApplicationState> state_{ApplicationState::Inactive};
  std::atomic<bool> protectedDataAvailable_{true};
  std::atomic<bool> idleTimerDisabled_{false};
  std::vector<std::shared_ptr<Scene>> scenes_;
  std::weak_ptr<Window> keyWindow_;
};

}  // namespace orn::ui
