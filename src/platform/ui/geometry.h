#pragma once
// Points, sizes, rectangles and edge insets with the phone's layout (doubles), so that they pass
// through message sends and dynamic invocation as the phone's structures do.

#include <string>

namespace orn::ui {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;

  double maxX() const noexcept { return origin.x + size.width; }
  double maxY() const noexcept { return origin.y + size.height; }
  Point center() const noexcept { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  // Half-open, as the phone's hit testing: a point on the right or bottom edge is outside.
  bool contains(Point point) const noexcept {
    return point.x >= origin.x && point.x < maxX() && point.y >= origin.y && point.y < maxY();
  }
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Type encodings of the structures.
inline constexpr const char* kPointEncoding = "{CGPoint=dd}";
inline constexpr const char* kSizeEncoding = "{CGSize=dd}";
inline constexpr const char* kRectEncoding = "{CGRect={CGPoint=dd}{CGSize=dd}}";
inline constexpr const char* kEdgeInsetsEncoding = "{UIEdgeInsets=dddd}";

// The phone's text form of a rectangle, "{{x, y}, {width, height}}", each number in its shortest
// exact form, without exponent ("{{298, 728}, {82, 44}}", "{{0.5, 0}, {10000000, 0.3333333333333333}}").
std::string rectText(const Rect& rect);

}  // namespace orn::ui
