/*
 * Makes a layer that holds a strong reference to its player and can swap it under a mutex. Its
 * runtime class derives from the shared CALayer, so playerLayerClass obtains that one before
 * registering its own.
 */
#include "platform/media/player_layer.h"

#include <utility>

#include "platform/media/layer_class.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/message.h"

namespace orn::media {

namespace {

using runtime::Object;
using runtime::SEL;

PlayerLayer& layerOf(Object* self, SEL cmd) {
  auto* layer = dynamic_cast<PlayerLayer*>(self);
  if (layer == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *layer;
}

Object* playerLayerWithPlayer(Object*, SEL, Object* player) {
  // create returns an owning pointer that would drop the new layer when this function ends;
  // autoreleasing keeps it alive for the caller.
  return runtime::autoreleased(PlayerLayer::create(runtime::retain(player)));
}

Object* player(Object* self, SEL cmd) { return layerOf(self, cmd).player().get(); }

void setPlayer(Object* self, SEL cmd, Object* player) { layerOf(self, cmd).setPlayer(runtime::retain(player)); }

}  // namespace

runtime::Class* playerLayerClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("AVPlayerLayer", layerClass(), runtime::platformImagePath());
    // A factory is sent to the class, so it goes on the metaclass, while the player accessors go
    // on the instances.
    registered->metaclass()->addMethod("playerLayerWithPlayer:", &playerLayerWithPlayer, "@24@0:8@16");
    registered->addMethod("player", &player, "@16@0:8");
    registered->addMethod("setPlayer:", &setPlayer, "v24@0:8@16");
    return registered;
  }();
  return cls;
}

std::shared_ptr<PlayerLayer> PlayerLayer::create(runtime::Id player) {
  auto layer = runtime::make<PlayerLayer>(playerLayerClass());
  // Goes through the locking setter, so the layer already has its player when create returns it.
  layer->setPlayer(std::move(player));
  return layer;
}

runtime::Id PlayerLayer::player() const {
  std::lock_guard lock(mutex_);
  return player_;
}

void PlayerLayer::setPlayer(runtime::Id player) {
  runtime::Id previous;  // released after unlocking: its destruction may run code
  std::lock_guard lock(mutex_);
  previous = std::exchange(player_, std::move(player));
}

}  // namespace orn::media
