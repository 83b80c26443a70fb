#pragma once
// Fonts (runtime class UIFont): the system font at a size, regular or bold.
//
// Methods reached through sends:
//   class methods  systemFontOfSize: "@24@0:8d16", boldSystemFontOfSize: "@24@0:8d16"
//   instance       pointSize "d16@0:8", fontName "@16@0:8"

#include "platform/runtime/class.h"

namespace orn::ui {

runtime::Class* fontClass();

class Font final : public runtime::Object {
 public:
  Font(double pointSize, bool bold) : Object(fontClass()), pointSize_(pointSize), bold_(bold) {}

  double pointSize() const noexcept { return pointSize_; }
  bool isBold() const noexcept { return bold_; }

 private:
  double pointSize_;
  bool bold_;
};

}  // namespace orn::ui
