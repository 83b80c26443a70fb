#pragma once
// Colours (runtime class UIColor), in the grey scale that the probe's control uses.
//
// Methods reached through sends:
//   class methods  colorWithWhite:alpha: "@32@0:8d16d24", whiteColor "@16@0:8", blackColor "@16@0:8",
//                  clearColor "@16@0:8"
//   instance       getWhite:alpha: "B32@0:8^d16^d24"

#include "platform/runtime/class.h"

namespace orn::ui {

runtime::Class* colorClass();

class Color final : public runtime::Object {
 public:
  Color(double white, double alpha) : Object(colorClass()), white_(white), alpha_(alpha) {}

  double white() const noexcept { return white_; }
  double alpha() const noexcept { return alpha_; }

 private:
  double white_;
  double alpha_;
};

}  // namespace orn::ui
