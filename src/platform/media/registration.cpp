// The media classes exist from the moment the device layer is loaded, as the phone's frameworks do,
// so that code looking them up by name at load time finds them.

#include "platform/media/content_source.h"
#include "platform/media/layer_class.h"
#include "platform/media/picture_in_picture_controller.h"
#include "platform/media/player.h"
#include "platform/media/player_layer.h"
#include "platform/media/sample_buffer_display_layer.h"

namespace orn::media {
namespace {

[[maybe_unused]] const bool registeredAtLoad = [] {
  layerClass();
  sampleBufferDisplayLayerClass();
  playerClass();
  playerLayerClass();
  contentSourceClass();
  pictureInPictureControllerClass();
  return true;
}();

}  // namespace
}  // namespace orn::media
