// Every UI class is registered when the device layer loads, so that code that looks classes up by
// name (the probe's interceptions among it) finds them before the host makes its first object.

#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/responder.h"
#include "platform/ui/scene.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace orn::ui {
namespace {

[[maybe_unused]] const bool registeredAtLoad = [] {
  responderClass();
  applicationClass();
  screenClass();
  sceneSessionClass();
  sceneClass();
  windowSceneClass();
  layerClass();
  viewClass();
  windowClass();
  textEffectsWindowClass();
  remoteKeyboardWindowClass();
  labelClass();
  imageViewClass();
  imageClass();
  colorClass();
  fontClass();
  controlClass();
  buttonClass();
  viewControllerClass();
  inputWindowControllerClass();
  alertControllerClass();
  alertActionClass();
  return true;
}();

}  // namespace
}  // namespace orn::ui
