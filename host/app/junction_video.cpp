/*
 * Builds a chain by message send: a player, a layer made with that player, then a controller made
 * with that layer. The results are retained inside the autorelease scope, so they outlive it in
 * the members.
 */
#include "app/junction_video.h"

#include "platform/media/picture_in_picture_controller.h"
#include "platform/media/player.h"
#include "platform/media/player_layer.h"
#include "platform/runtime/runtime.h"

namespace orn::host {

using runtime::Object;
using runtime::sel;
using runtime::send;

JunctionVideo::JunctionVideo() : player_(media::Player::create()) {
  runtime::AutoreleaseScope scope;
  playerLayer_ = runtime::retain(
      send<Object*(Object*)>(media::playerLayerClass(), sel("playerLayerWithPlayer:"), player_.get()));
  const runtime::Id allocated = media::PictureInPictureController::alloc();
  controller_ = runtime::retain(send<Object*(Object*)>(allocated.get(), sel("initWithPlayerLayer:"), playerLayer_.get()));
}

}  // namespace orn::host
