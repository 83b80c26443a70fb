#pragma once
// Windows (runtime class UIWindow): the roots of the view trees on a screen. A window belongs to a
// window scene, which lists it; it starts hidden. makeKeyAndVisible shows it and makes it the
// application's key window, posting UIWindowDidResignKeyNotification for the previous key window
// and UIWindowDidBecomeKeyNotification for this one (object: the window) on the main thread. When
// a window is shown, its root view controller's view is loaded and installed as its backmost
// subview, filling it.
//
// Besides UIWindow, the classes of the system's keyboard windows exist so that code that must
// avoid them can be tested: UITextEffectsWindow and its subclass UIRemoteKeyboardWindow (whose
// root view controller is a UIInputWindowController, see view_controller.h).
//
// Methods reached through sends:
//   makeKeyAndVisible "v16@0:8", makeKeyWindow "v16@0:8", isKeyWindow "B16@0:8",
//   windowLevel "d16@0:8", setWindowLevel: "v24@0:8d16", rootViewController "@16@0:8",
//   setRootViewController: "v24@0:8@16", windowScene "@16@0:8", setWindowScene: "v24@0:8@16",
//   screen "@16@0:8"; and everything of UIView (safeAreaInsets included).

#include <memory>

#include "platform/runtime/class.h"
#include "platform/ui/view.h"

namespace orn::ui {

class Screen;
class ViewController;
class WindowScene;

runtime::Class* windowClass();
runtime::Class* textEffectsWindowClass();
runtime::Class* remoteKeyboardWindowClass();

// Window levels, with the phone's values: windows of a higher level are in front.
inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelStatusBar = 1000;
inline constexpr double kWindowLevelAlert = 2000;

class Window : public View {
 public:
  explicit Window(runtime::Class* cls = windowClass());
  ~Window() override;

  WindowScene* windowScene() const noexcept;
  // Moves the window to `scene` (null: to none). A window without a size takes its screen's bounds.
  void setWindowScene(WindowScene* scene);
  // The scene's screen, or the main screen.
  Screen& screen() const;

  double windowLevel() const noexcept { return windowLevel_; }
  void setWindowLevel(double level) noexcept { windowLevel_ = level; }

  ViewController* rootViewController() const noexcept { return rootViewController_.get(); }
  void setRootViewController(std::shared_ptr<ViewController> controller);

  bool isKeyWindow() const noexcept;
  // Main thread only: these post notifications.
  void makeKeyWindow();
  void makeKeyAndVisible();
  // Showing the window installs its root view; hiding the key window makes it resign key.
  void setHidden(bool hidden) override;

 private:
  void installRootView();

  std::weak_ptr<WindowScene> windowScene_;
  double windowLevel_ = kWindowLevelNormal;
  std::shared_ptr<ViewController> rootViewController_;
};

}  // namespace orn::ui
