#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orn::json {

// Containers nested deeper than this are refused, so that no later recursive walk of a parsed
// value (serialising, comparing) can exhaust the stack on hostile input.
inline constexpr std::size_t kMaxNestingDepth = 512;

// Parses text that must be exactly one JSON object or array (white space around it allowed).
// Refused, as nullopt: top-level fragments ("1", "\"x\"", "true", "null"), trailing text after
// the value, comments, invalid UTF-8, numbers out of double range, an object that repeats a key
// (so a value can never be read two ways), and nesting deeper than kMaxNestingDepth. Never
// throws.
std::optional<nlohmann::ordered_json> parseStrict(std::string_view text);

// Why parseStrict refused `text`, for a message: the syntax error with its line and column
// ("not JSON: parse error at line 3, column 5: ..."), or what the strict reader does not take.
std::string whyNotStrictJson(std::string_view text);

}  // namespace orn::json
