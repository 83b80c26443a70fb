#pragma once
// CALayer, the runtime base class of the media layers. The class is shared by name: whichever part
// of the device layer asks first registers it, so the media layers and any other layer class meet
// under one CALayer.

#include "platform/runtime/class.h"

namespace orn::media {

runtime::Class* layerClass();

}  // namespace orn::media
