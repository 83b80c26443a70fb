#pragma once
// Screens (runtime class UIScreen): the phone's own display is the main screen, 390 × 844 points
// unless a test changes it; other screens (a car display) are made by the host.
//
// Methods reached through sends:
//   class method  mainScreen "@16@0:8"
//   instance      bounds "{CGRect={CGPoint=dd}{CGSize=dd}}16@0:8", scale "d16@0:8"

#include "platform/runtime/class.h"
#include "platform/ui/geometry.h"

namespace orn::ui {

runtime::Class* screenClass();

inline constexpr Rect kMainScreenBounds{{0, 0}, {390, 844}};

class Screen final : public runtime::Object {
 public:
  explicit Screen(Rect bounds, double scale = 3.0) : Object(screenClass()), bounds_(bounds), scale_(scale) {}

  // The main screen; it lives for the whole process.
  static Screen& main();

  Rect bounds() const noexcept { return bounds_; }
  void setBounds(const Rect& bounds) noexcept { bounds_ = bounds; }
  double scale() const noexcept { return scale_; }

 private:
  Rect bounds_;
  double scale_;
};

}  // namespace orn::ui
