#include "platform/ui/geometry.h"

#include <array>
#include <charconv>

namespace orn::ui {
namespace {

std::string shortest(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string rectText(const Rect& rect) {
  return "{{" + shortest(rect.origin.x) + ", " + shortest(rect.origin.y) + "}, {" + shortest(rect.size.width) + ", " +
         shortest(rect.size.height) + "}}";
}

}  // namespace orn::ui
