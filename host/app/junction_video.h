#pragma once
// The navigation screen's junction view: a short clip of the next complex junction, played by an
// AVPlayer in an AVPlayerLayer. The host keeps a picture-in-picture controller of its own for it,
// made with the player layer (initWithPlayerLayer:), so that the clip could float too; no drive
// starts it. Everything is asked of the media framework by message send. Main thread.

#include "platform/runtime/object.h"

namespace orn::host {

class JunctionVideo {
 public:
  JunctionVideo();

  const runtime::Id& player() const noexcept { return player_; }
  const runtime::Id& playerLayer() const noexcept { return playerLayer_; }
  // Null when the device offers no picture in picture.
  const runtime::Id& controller() const noexcept { return controller_; }

 private:
  runtime::Id player_;
  runtime::Id playerLayer_;
  runtime::Id controller_;
};

}  // namespace orn::host
