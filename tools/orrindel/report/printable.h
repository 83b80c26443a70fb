#pragma once
// Report text on its way to a terminal: a report is outside input, so whatever text it holds is
// shown escaped and cut, never as it came.

#include <cstddef>
#include <string>
#include <string_view>

namespace orn::tools::report {

// `text` (UTF-8) with every control character (C0, DEL, C1), every bidirectional override or
// isolate, and every byte that is not part of valid UTF-8 written as \u{XXXX} (\x{XX} for a
// byte), cut after `characters` characters with "..." added when it was longer.
std::string printable(std::string_view text, std::size_t characters);

}  // namespace orn::tools::report
