#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace orn::json {

// Compact JSON text (no white space) in the value's own key order. Numbers that are not finite
// are written as null; strings or keys that are not valid UTF-8 have each bad sequence replaced
// by U+FFFD instead of failing, so serialising a snapshot never throws on odd host text.
std::string dumpCompact(const nlohmann::ordered_json& value);
// The same text, appended to `out`.
void appendCompact(std::string& out, const nlohmann::ordered_json& value);

// Compact JSON text with every object's keys sorted by their UTF-8 bytes, at every depth, so
// that equal values give equal text whatever order their keys were inserted in. Same treatment
// of non-finite numbers and invalid UTF-8 as dumpCompact.
std::string dumpSorted(const nlohmann::ordered_json& value);

// What a sorted text leaves out of a value, for a text that identifies the value by part of its
// content: members whose key `dropsKey` names, array elements after the first `elements`, and
// every value `depth` levels or more below the top, which is written as null.
struct SortedTextLimits {
  bool (*dropsKey)(std::string_view key) = nullptr;
  std::size_t elements = std::numeric_limits<std::size_t>::max();
  unsigned depth = std::numeric_limits<unsigned>::max();
};

// The sorted text of the part of `value` that `limits` keep, written without making that part.
std::string dumpSorted(const nlohmann::ordered_json& value, const SortedTextLimits& limits);

}  // namespace orn::json
