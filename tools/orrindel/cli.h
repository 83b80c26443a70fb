#pragma once
// CLI11, included once for the whole tool. At -O2, GCC 12 reports its inlined std::string code
// under -Wnull-dereference (a false positive inside the library), so that one warning is off for
// the library's own code only.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop
