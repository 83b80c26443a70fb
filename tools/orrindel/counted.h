/*
 * Puts a number before whichever of two caller-given noun forms fits it, so irregular plurals work
 * too.
 */
#pragma once

#include <string>
#include <string_view>

namespace orn::tools {

// "1 sample", "2 samples", "0 samples".
template <class Count>
std::string counted(Count count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

}  // namespace orn::tools
