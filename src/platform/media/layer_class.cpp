#include "platform/media/layer_class.h"

namespace orn::media {

// Registers CALayer under the root class on first use and then returns the cached pointer.
runtime::Class* layerClass() {
  static runtime::Class* cls =
      runtime::lookUpOrRegisterClass("CALayer", runtime::rootClass(), runtime::platformImagePath());
  return cls;
}

}  // namespace orn::media
