#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace orn::fuzz {

void require(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(property.size()), property.data());
  std::abort();
}

}  // namespace orn::fuzz
