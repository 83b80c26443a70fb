#include "platform/ui/geometry.h"

#include <array>
#include <charconv>

namespace orn::ui {
namespace {

// The fewest digits that read back as the same double, never in exponent form (10000000, not 1e+07).
std::string shortest(double value) {
  std::array<char, 400> buffer{};  // the longest fixed form of a double fits
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string rectText(const Rect& rect) {
  return "{{" + shortest(rect.origin.x) + ", " + shortest(rect.origin.y) + "}, {" + shortest(rect.size.width) + ", " +
         shortest(rect.size.height) + "}}";
}

}  // namespace orn::ui
