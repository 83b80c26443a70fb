#pragma once
// The host's own classes. They are registered under the host's module names ("Runner.…", and
// "HVLocationEngine.…" for its location engine) with the host executable as their image, so that
// whoever walks the runtime's classes finds them inside the main bundle, as the app's own code.

#include <string>

#include "app/location_engine.h"
#include "app/warning_alert_view.h"
#include "platform/runtime/class.h"

namespace orn::host {

struct RunnerClasses {
  runtime::Class* appDelegate;
  runtime::Class* sceneDelegate;
  runtime::Class* mainViewController;  // the root of the key window
  runtime::Class* pipFloatingManager;  // the floating-view manager (pip_floating_manager.h)
  LocationEngineClasses locationEngines;  // the location manager's delegates (location_engine.h)
  WarningAlertViewClasses warningViews;   // the warning banners (warning_alert_view.h)
};

// The image that defines the host's classes: this executable, inside its bundle.
const std::string& hostImagePath();

// Registers the classes on the first call and returns the same ones afterwards. Main thread.
const RunnerClasses& runnerClasses();

}  // namespace orn::host
