#pragma once
// The binary messenger that the host's car-display plugin creates its channels on: a thin wrapper
// that forwards every operation to the Flutter engine, written in the host's own code. Its
// sendOnChannel:message:binaryReply: declares the reply as a plain object rather than a block
// ("v40@0:8@16@24@32"), though what it forwards is the block it was given; the other operations
// have the engine's shapes:
//   sendOnChannel:message:                                       "v32@0:8@16@24"
//   setMessageHandlerOnChannel:binaryMessageHandler:             "q32@0:8@16@?24"
//   setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:   "q40@0:8@16@?24@32"
//   cleanUpConnection:                                           "v24@0:8q16"
//   makeBackgroundTaskQueue                                      "@16@0:8"
// Runtime class Runner.CarDisplayMessenger (superclass NSObject).
//
// The plugin's renderer has a messenger of its own, Runner.CarRenderMessenger, a subclass of
// Runner.CarDisplayMessenger that overrides sendOnChannel:message: and
// setMessageHandlerOnChannel:binaryMessageHandler: with versions that call its superclass's, and
// inherits the other operations.

#include <memory>

#include "platform/flutter/engine.h"
#include "platform/runtime/object.h"

namespace orn::host {

class CarDisplayMessenger final : public runtime::Object {
 public:
  static std::shared_ptr<CarDisplayMessenger> create(std::shared_ptr<flutter::Engine> engine);
  // The renderer's messenger, of the subclass Runner.CarRenderMessenger.
  static std::shared_ptr<CarDisplayMessenger> createRenderMessenger(std::shared_ptr<flutter::Engine> engine);

  CarDisplayMessenger(runtime::Class* cls, std::shared_ptr<flutter::Engine> engine)
      : Object(cls), engine_(std::move(engine)) {}

  flutter::Engine* engine() const noexcept { return engine_.get(); }

 private:
  const std::shared_ptr<flutter::Engine> engine_;
};

}  // namespace orn::host
