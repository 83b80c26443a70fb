#pragma once
// AVPlayerLayer: the layer that shows a player's video.
//
// Runtime class AVPlayerLayer (superclass CALayer), methods:
//   +playerLayerWithPlayer:   "@24@0:8@16"   (a new layer, autoreleased)
//   player                    "@16@0:8"
//   setPlayer:                "v24@0:8@16"   (held strongly)
// Safe from any thread.

#include <memory>
#include <mutex>

#include "platform/runtime/object.h"

namespace orn::media {

runtime::Class* playerLayerClass();

class PlayerLayer : public runtime::Object {
 public:
  static std::shared_ptr<PlayerLayer> create(runtime::Id player = nullptr);

  explicit PlayerLayer(runtime::Class* cls) noexcept : Object(cls) {}

  runtime::Id player() const;
  void setPlayer(runtime::Id player);

 private:
  mutable std::mutex mutex_;
  runtime::Id player_;
};

}  // namespace orn::media
