#pragma once
// Scenes (runtime classes UIScene, UIWindowScene, UISceneSession). A scene has a session, whose
// role says what it is for (the phone's own screen, or an external or car display), and an
// activation state that follows the application's. A window scene has a screen and lists its
// windows, which it holds weakly: as on the phone, the host keeps its windows alive.
//
// Methods reached through sends:
//   UISceneSession  role "@16@0:8"
//   UIScene         session "@16@0:8", activationState "q16@0:8"
//   UIWindowScene   screen "@16@0:8", windows "@16@0:8" (a new NSArray, in the order the windows
//                   joined the scene)

#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/string.h"
#include "platform/runtime/class.h"

namespace orn::ui {

class Screen;
class Window;

runtime::Class* sceneSessionClass();
runtime::Class* sceneClass();
runtime::Class* windowSceneClass();

inline constexpr std::string_view kSceneRoleApplication = "UIWindowSceneSessionRoleApplication";
inline constexpr std::string_view kSceneRoleExternalDisplay = "UIWindowSceneSessionRoleExternalDisplayNonInteractive";

// The phone's values.
enum class SceneActivationState : long long { Unattached = -1, ForegroundActive = 0, ForegroundInactive = 1, Background = 2 };

class SceneSession final : public runtime::Object {
 public:
  explicit SceneSession(std::string_view role);
  foundation::String& role() const noexcept { return *role_; }

 private:
  std::shared_ptr<foundation::String> role_;
};

class Scene : public runtime::Object {
 public:
  explicit Scene(std::string_view role, runtime::Class* cls = sceneClass());

  SceneSession& session() const noexcept { return *session_; }
  SceneActivationState activationState() const noexcept { return activationState_; }
  void setActivationState(SceneActivationState state) noexcept { activationState_ = state; }

 private:
  std::shared_ptr<SceneSession> session_;
  SceneActivationState activationState_ = SceneActivationState::Unattached;
};

class WindowScene : public Scene {
 public:
  // A scene of the phone's own screen by default.
  explicit WindowScene(std::string_view role = kSceneRoleApplication, std::shared_ptr<Screen> screen = nullptr,
                       runtime::Class* cls = windowSceneClass());

  Screen& screen() const noexcept { return *screen_; }
  // The live windows, in the order they joined.
  std::vector<std::shared_ptr<Window>> windows() const;

  // Called by Window::setWindowScene.
  void attach(Window& window);
  void detach(const Window& window);

 private:
  std::shared_ptr<Screen> screen_;
  std::vector<std::weak_ptr<Window>> windows_;
};

}  // namespace orn::ui
