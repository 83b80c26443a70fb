/*
 * Registers the responder class on first use and returns that same class afterwards.
 */
#include "platform/ui/responder.h"

namespace orn::ui {

runtime::Class* responderClass() {
  static runtime::Class* cls =
      runtime::lookUpOrRegisterClass("UIResponder", runtime::rootClass(), runtime::platformImagePath());
  return cls;
}

}  // namespace orn::ui
