#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace orn::json {

// Compact JSON text (no white space) in the value's own key order. Numbers that are not finite
// are written as null; strings or keys that are not valid UTF-8 have each bad sequence replaced
// by U+FFFD instead of failing, so serialising a snapshot never throws on odd host text.
std::string dumpCompact(const nlohmann::ordered_json& value);

// Compact JSON text with every object's keys sorted by their UTF-8 bytes, at every depth, so
// that equal values give equal text whatever order their keys were inserted in. Same treatment
// of non-finite numbers and invalid UTF-8 as dumpCompact.
std::string dumpSorted(const nlohmann::ordered_json& value);

}  // namespace orn::json
