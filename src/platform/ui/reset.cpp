/*
 * Restores the shared application, the image catalogue and the main screen's bounds, keeping the
 * screen object itself.
 */
#include "platform/ui/reset.h"

#include "platform/ui/application.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"

namespace orn::ui {

void resetForTesting() {
  Application::shared().resetForTesting();
  clearImagesForTesting();
  Screen::main().setBounds(kMainScreenBounds);
}

}  // namespace orn::ui
