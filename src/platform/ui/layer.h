#pragma once
// Layers (runtime class CALayer): the backing of every view. Other frameworks of the device layer
// (video display layers) derive from it, so the class is shared through lookUpOrRegisterClass.
//
// Methods reached through sends:
//   cornerRadius "d16@0:8", setCornerRadius: "v24@0:8d16"

#include "platform/runtime/class.h"

namespace orn::ui {

runtime::Class* layerClass();

class Layer : public runtime::Object {
 public:
  explicit Layer(runtime::Class* cls = layerClass()) : Object(cls) {}

  double cornerRadius() const noexcept { return cornerRadius_; }
  void setCornerRadius(double radius) noexcept { cornerRadius_ = radius; }

 private:
  double cornerRadius_ = 0;
};

}  // namespace orn::ui
