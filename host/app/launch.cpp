/*
 * Builds the host step by step and returns it as one LaunchedHost, which owns the parts. The scene
 * is connected before the window joins it, and the window has its root controller before it is
 * shown.
 */
#include "app/launch.h"

#include "app/runner_classes.h"
#include "platform/ui/application.h"

namespace orn::host {
namespace {

// The phone's safe area in portrait: the status bar with the sensor housing, and the home
// indicator.
constexpr ui::EdgeInsets kSafeAreaInsets{47, 0, 34, 0};

}  // namespace

LaunchedHost launchHost() {
  const RunnerClasses& classes = runnerClasses();
  LaunchedHost host;
  host.appDelegate = runtime::make<runtime::Object>(classes.appDelegate);
  host.sceneDelegate = runtime::make<runtime::Object>(classes.sceneDelegate);

  host.scene = runtime::make<ui::WindowScene>();
  ui::Application::shared().connectScene(host.scene);
  host.window = runtime::make<ui::Window>();
  host.window->setWindowScene(host.scene.get());  // takes the screen's bounds
  host.window->setSafeAreaInsets(kSafeAreaInsets);
  host.mainViewController = runtime::make<ui::ViewController>(classes.mainViewController);
  host.window->setRootViewController(host.mainViewController);
  host.window->makeKeyAndVisible();
  // Filled before the parts below are made, so their image requests can find the assets.
  addHostImages();
  host.images = std::make_unique<HostImages>();
  // Needs the main view controller from above, and shares ownership of its view.
  host.warningViews = std::make_unique<WarningViews>(runtime::retainAs(&host.mainViewController->view()));
  host.junctionVideo = std::make_unique<JunctionVideo>();
  host.location = std::make_unique<HostLocation>();
  host.pipManager = PiPFloatingManager::create();
  host.mapPreview = std::make_unique<MapPreview>();
  host.channels = std::make_unique<HostChannels>();
  // Teardown runs in reverse order of the struct's members, not of these assignments.
  return host;
}

}  // namespace orn::host
