/*
 * Compares two JSON trees by recursion, with deepEqual choosing the rule for each pair of values
 * and the object and array helpers calling it back for their children. Numbers branch off first
 * and are matched by value across the library's signed, unsigned and floating kinds. The first
 * mismatch ends the walk, and its depth is that of the values, as nothing here limits it.
 */
#include "platform/json/equal.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace orn::json {
namespace {

using Json = nlohmann::ordered_json;

bool equalIntegers(const Json& left, const Json& right) {
  if (left.is_number_unsigned() && right.is_number_unsigned()) {
    return left.get<std::uint64_t>() == right.get<std::uint64_t>();
  }
  if (left.is_number_unsigned() || right.is_number_unsigned()) {
    const auto& unsignedSide = left.is_number_unsigned() ? left : right;
    const auto& signedSide = left.is_number_unsigned() ? right : left;
    // A plain == would convert the signed side to unsigned, making -1 equal to
    // 18446744073709551615; cmp_equal compares the true values.
    return std::cmp_equal(unsignedSide.get<std::uint64_t>(), signedSide.get<std::int64_t>());
  }
  return left.get<std::int64_t>() == right.get<std::int64_t>();
}

// 2^63 and 2^64 are exact in double; an integral double in [-2^63, 2^63) fits int64 and one in
// [0, 2^64) fits uint64, so the casts below never overflow.
constexpr double kTwoToThe63 = 9223372036854775808.0;
constexpr double kTwoToThe64 = 18446744073709551616.0;

bool integerEqualsDouble(const Json& integer, double real) {
  // Infinities, not-a-number and fractions such as 1.5 equal no integer, and must be gone before
  // the casts below.
  if (!std::isfinite(real) || std::trunc(real) != real) {
    return false;
  }
  if (integer.is_number_unsigned()) {
    // The upper bound is strict because 2^64 itself does not fit. Negative zero passes the lower
    // bound and casts to 0.
    return real >= 0.0 && real < kTwoToThe64 &&
           static_cast<std::uint64_t>(real) == integer.get<std::uint64_t>();
  }
  return real >= -kTwoToThe63 && real < kTwoToThe63 &&
         static_cast<std::int64_t>(real) == integer.get<std::int64_t>();
}

bool equalNumbers(const Json& left, const Json& right) {
  if (left.is_number_float() && right.is_number_float()) {
    const auto a = left.get<double>();
    const auto b = right.get<double>();
    return a == b || (std::isnan(a) && std::isnan(b));
  }
  if (left.is_number_float()) {
    return integerEqualsDouble(right, left.get<double>());
  }
  if (right.is_number_float()) {
    return integerEqualsDouble(left, right.get<double>());
  }
  return equalIntegers(left, right);
}

bool equalObjects(const Json& left, const Json& right) {
  // With equal sizes and distinct keys, finding every left key on the right is enough; no second
  // pass from right to left is needed.
  if (left.size() != right.size()) {
    return false;
  }
  for (const auto& [key, value] : left.items()) {
    const auto match = right.find(key);
    if (match == right.end() || !deepEqual(value, *match)) {
      return false;
    }
  }
  return true;
}

bool equalArrays(const Json& left, const Json& right) {
  if (left.size() != right.size()) {
    return false;
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!deepEqual(left[i], right[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool deepEqual(const Json& left, const Json& right) {
  // Must come before the type check, since 1, 1u and 1.0 have three different types there.
  if (left.is_number() && right.is_number()) {
    return equalNumbers(left, right);
  }
  if (left.type() != right.type()) {
    return false;
  }
  if (left.is_object()) {
    return equalObjects(left, right);
  }
  if (left.is_array()) {
    return equalArrays(left, right);
  }
  // Strings, booleans, null and binary compare exactly with the library's own equality.
  return left == right;
}

}  // namespace orn::json
