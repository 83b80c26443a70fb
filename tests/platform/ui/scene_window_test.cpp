/*
 * Checks how scenes, windows and root view controllers fit together, as seen by code that holds
 * only runtime objects. One helper walks from the shared application to its connected scenes and
 * on to their windows, copying each value into plain structs that can be compared whole. The other
 * tests cover structure results returned as raw bytes, the moment a root view is loaded and
 * installed, and who keeps a window alive. Windows are owned by the tests or the fixture, so their
 * shared pointers must outlive the readings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace orn::ui {
namespace {

using runtime::Object;
using testing::get;
using testing::textOf;

// One window as code that only holds runtime objects reads it: every value through a send.
struct WindowReading {
  std::string windowClass;
  bool key;
  double level;
  bool hidden;
  double alpha;
  // Holds "nil" for a window without a root view controller, since that is what className gives
  // for a null object.
  std::string rootClass;
  Rect bounds;
  EdgeInsets safeArea;
  friend bool operator==(const WindowReading&, const WindowReading&) = default;
};

// For a scene that isn't a window scene, mainScreen stays false and windows stays empty, so
// windowScene has to be checked before those two mean anything.
struct SceneReading {
  std::string role;
  bool windowScene;
  bool mainScreen;
  std::vector<WindowReading> windows;
};

std::vector<SceneReading> readScenes() {
  Object* app = runtime::send<Object*()>(applicationClass(), runtime::sel("sharedApplication"));
  Object* mainScreen = runtime::send<Object*()>(screenClass(), runtime::sel("mainScreen"));
  std::vector<SceneReading> readings;
  for (Object* scene : testing::elementsOf(get(app, "connectedScenes"))) {
    SceneReading reading{textOf(get(get(scene, "session"), "role")), runtime::isKindOfClass(scene, windowSceneClass()),
                         false, {}};
    // A plain scene is recorded by its role alone. The sends for screen and windows below are kept
    // for window scenes.
    if (!reading.windowScene) {
      readings.push_back(reading);
      continue;
    }
    // Compares identity, not size, so another screen with the same bounds wouldn't count as the
    // main one.
    reading.mainScreen = get(scene, "screen") == mainScreen;
    for (Object* window : testing::elementsOf(get(scene, "windows"))) {
      reading.windows.push_back({std::string(runtime::className(window)), get<bool>(window, "isKeyWindow"),
                                 get<double>(window, "windowLevel"), get<bool>(window, "isHidden"),
                                 get<double>(window, "alpha"), std::string(runtime::className(get(window, "rootViewController"))),
                                 get<Rect>(window, "bounds"), get<EdgeInsets>(window, "safeAreaInsets")});
    }
    readings.push_back(reading);
  }
  return readings;
}

class ScenesAndWindows : public testing::FreshPhone {};

TEST_F(ScenesAndWindows, CodeHoldingOnlyRuntimeObjectsReadsEveryScenesWindows) {
  showHostWindow();
  auto keyboard = runtime::make<Window>(remoteKeyboardWindowClass());
  keyboard->setWindowScene(scene_.get());
  keyboard->setWindowLevel(10000000);
  keyboard->setRootViewController(runtime::make<ViewController>(inputWindowControllerClass()));
  // Showing a window doesn't make it key: the host window keeps that role although the keyboard
  // window has a far higher level.
  keyboard->setHidden(false);
  auto faded = runtime::make<Window>(textEffectsWindowClass());
  faded->setWindowScene(scene_.get());
  // This window is never shown and gets no controller, so its reading has hidden true, alpha 0 and
  // root class "nil".
  faded->setAlpha(0);
  auto carScreen = runtime::make<Screen>(Rect{{0, 0}, {800, 480}});
  auto car = runtime::make<WindowScene>(kSceneRoleExternalDisplay, carScreen);
  Application::shared().connectScene(car);
  auto carWindow = runtime::make<Window>();
  carWindow->setWindowScene(car.get());
  // A base scene without windows or a screen, connected to check that the reader handles one
  // without sending it window scene getters.
  auto carPlayScene = runtime::make<Scene>("CPTemplateApplicationSceneSessionRoleApplication");
  Application::shared().connectScene(carPlayScene);

  const auto scenes = readScenes();
  ASSERT_EQ(scenes.size(), 3u);
  EXPECT_EQ(scenes[0].role, "UIWindowSceneSessionRoleApplication");
  EXPECT_TRUE(scenes[0].windowScene);
  EXPECT_TRUE(scenes[0].mainScreen);
  const Rect phone{{0, 0}, {390, 844}};
  // Windows come in the order they joined the scene, not by level: the keyboard at 10000000 stands
  // before the text effects window at 0. Only the host window has safe-area insets, because the
  // fixture sets them on that window alone.
  EXPECT_EQ(scenes[0].windows,
            (std::vector<WindowReading>{
                {"UIWindow", true, 0, false, 1, "UIViewController", phone, {47, 0, 34, 0}},
                {"UIRemoteKeyboardWindow", false, 10000000, false, 1, "UIInputWindowController", phone, {}},
                {"UITextEffectsWindow", false, 0, true, 0, "nil", phone, {}},
            }));
  EXPECT_EQ(scenes[1].role, "UIWindowSceneSessionRoleExternalDisplayNonInteractive");
  EXPECT_FALSE(scenes[1].mainScreen);
  ASSERT_EQ(scenes[1].windows.size(), 1u);
  EXPECT_EQ(scenes[1].windows[0].bounds, (Rect{{0, 0}, {800, 480}})) << "a window takes its scene's screen size";
  EXPECT_FALSE(scenes[2].windowScene);
  // Because of this inheritance, a kind-of check for the text effects class also matches the
  // keyboard window; telling them apart takes the exact class or the subclass check first.
  EXPECT_TRUE(runtime::lookUpClass("UIRemoteKeyboardWindow")->isSubclassOf(textEffectsWindowClass()));
}

TEST_F(ScenesAndWindows, StructureGettersAnswerDynamicInvocationWithTheirBytes) {
  showHostWindow();
  const auto bounds = runtime::invokeWithoutArguments(window_.get(), runtime::sel("bounds"));
  EXPECT_EQ(bounds.signature.returnType.encoding, kRectEncoding);
  Rect read{};
  // The size is asserted before the copy, so memcpy can't read past a result that is shorter than
  // the structure.
  ASSERT_EQ(bounds.value.size(), sizeof read);
  std::memcpy(&read, bounds.value.data(), sizeof read);
  EXPECT_EQ(read, (Rect{{0, 0}, {390, 844}}));

  const auto insets = runtime::invokeWithoutArguments(window_.get(), runtime::sel("safeAreaInsets"));
  EdgeInsets readInsets{};
  ASSERT_EQ(insets.value.size(), sizeof readInsets);
  std::memcpy(&readInsets, insets.value.data(), sizeof readInsets);
  // The insets run top, left, bottom, right, so 47 is the top and 34 the bottom.
  EXPECT_EQ(readInsets, (EdgeInsets{47, 0, 34, 0}));
}

TEST_F(ScenesAndWindows, ShowingAWindowLoadsAndInstallsItsRootView) {
  // The phone is assembled by hand because showHostWindow makes the window visible at once, and
  // this test needs the stage before that, when the controller is set but its view isn't loaded.
  scene_ = runtime::make<WindowScene>();
  Application::shared().connectScene(scene_);
  window_ = runtime::make<Window>();
  window_->setWindowScene(scene_.get());
  root_ = runtime::make<ViewController>();
  window_->setRootViewController(root_);
  EXPECT_FALSE(get<bool>(root_.get(), "isViewLoaded")) << "a hidden window leaves the view unloaded";

  runtime::send<void()>(window_.get(), runtime::sel("makeKeyAndVisible"));
  ASSERT_TRUE(get<bool>(root_.get(), "isViewLoaded"));
  // This pointer is still used after the window has switched controllers; root_ goes on holding
  // the first controller through that switch.
  Object* rootView = get(root_.get(), "view");
  EXPECT_EQ(get(rootView, "window"), window_.get());
  EXPECT_EQ(get<Rect>(rootView, "frame"), get<Rect>(window_.get(), "bounds"));

  auto replacement = runtime::make<ViewController>();
  // The window is already visible, so the new controller's view is installed straight away,
  // without another makeKeyAndVisible.
  runtime::send<void(Object*)>(window_.get(), runtime::sel("setRootViewController:"), replacement.get());
  EXPECT_EQ(get(rootView, "window"), nullptr) << "the old root view leaves the window";
  EXPECT_EQ(get(get(replacement.get(), "view"), "superview"), window_.get());
}

TEST_F(ScenesAndWindows, ScenesHoldTheirWindowsWeaklyAndHidingTheKeyWindowResignsIt) {
  showHostWindow();
  auto second = runtime::make<Window>();
  second->setWindowScene(scene_.get());
  EXPECT_EQ(scene_->windows().size(), 2u);
  // Drops the only strong reference, and the scene's list shrinks from two windows to one without
  // any call to the scene.
  second.reset();
  EXPECT_EQ(scene_->windows().size(), 1u) << "the host keeps its windows alive, not the scene";

  runtime::send<void(bool)>(window_.get(), runtime::sel("setHidden:"), true);
  // No other window is left by now, so hiding the key window leaves the application with none.
  EXPECT_EQ(Application::shared().keyWindow(), nullptr);
}

}  // namespace
}  // namespace orn::ui
