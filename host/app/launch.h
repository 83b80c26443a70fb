#pragma once
// The host's launch, as its app delegate and scene delegate do it on the phone: one window scene
// on the phone's screen, with a key window the size of the screen (390 × 844 points, the phone's
// safe area) and the main view controller at its root; the floating-view manager with its
// picture-in-picture controller, the map preview, the junction video, the Flutter channels of its
// plugins, its image assets, its warning views (none shown yet), and its location engine (made
// when location is first started).

#include <memory>

#include "app/host_channels.h"
#include "app/host_images.h"
#include "app/host_location.h"
#include "app/junction_video.h"
#include "app/map_preview.h"
#include "app/pip_floating_manager.h"
#include "app/warning_views.h"
#include "platform/runtime/object.h"
#include "platform/ui/scene.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace orn::host {

// What the host keeps alive while it runs, as the app's delegates do.
struct LaunchedHost {
  runtime::Id appDelegate;
  runtime::Id sceneDelegate;
  std::shared_ptr<ui::WindowScene> scene;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> mainViewController;
  std::unique_ptr<JunctionVideo> junctionVideo;
  std::unique_ptr<HostLocation> location;
  std::unique_ptr<HostImages> images;
  std::unique_ptr<WarningViews> warningViews;  // in the main view
  // Last, so that they go first: their threads stop before the rest of the host goes.
  std::shared_ptr<PiPFloatingManager> pipManager;  // replaced by a new one when the drive says so
  std::unique_ptr<MapPreview> mapPreview;
  std::unique_ptr<HostChannels> channels;
};

// Connects the scene and shows the key window; the application stays inactive until it is told
// to become active. Main thread, once.
LaunchedHost launchHost();

}  // namespace orn::host
