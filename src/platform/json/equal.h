#pragma once

#include <nlohmann/json_fwd.hpp>

namespace orn::json {

// Equality of JSON values as data rather than as text:
// - objects are equal when they hold the same keys with equal values, in any order;
// - arrays are equal element by element, in order;
// - numbers are compared by mathematical value across kinds: 1, 1u and 1.0 are equal, while a
//   double equals an integer only when it is exactly that integer (no rounding through double,
//   so 2^53 + 1 differs from 2^53 as a double); not-a-number equals only not-a-number, so a value
//   holding it still counts as unchanged when compared with itself;
// - booleans are never equal to numbers, and null only to null.
bool deepEqual(const nlohmann::ordered_json& left, const nlohmann::ordered_json& right);

}  // namespace orn::json
