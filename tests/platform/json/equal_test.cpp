/*
 * Checks that deepEqual compares JSON values as data: object key order is ignored, array order
 * counts, and numbers are compared by exact value across integer and floating kinds. Comparisons
 * run in both directions, so an answer that depends on which side comes first is caught.
 */
#include "platform/json/equal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using nlohmann::ordered_json;
using orn::json::deepEqual;

TEST(DeepEqual, IgnoresObjectKeyOrderAtEveryDepth) {
  ordered_json left;
  left["a"] = 1;
  left["b"] = {{"x", true}, {"y", ordered_json::array({1, 2})}};
  ordered_json right;
  right["b"] = {{"y", ordered_json::array({1, 2})}, {"x", true}};
  right["a"] = 1;
  EXPECT_TRUE(deepEqual(left, right));
  EXPECT_TRUE(deepEqual(right, left));

  // The added key holds null, so a lookup that treats a missing key like a null value would
  // wrongly find the objects equal.
  right["b"]["z"] = nullptr;
  EXPECT_FALSE(deepEqual(left, right)) << "an extra key";
  EXPECT_FALSE(deepEqual(right, left)) << "an extra key, other side";
}

struct Case {
  ordered_json left;
  ordered_json right;
  bool equal;
};

TEST(DeepEqual, ComparesScalarsAndArraysAsData) {
  constexpr std::uint64_t kTwoToThe53 = 1ULL << 53U;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The large numbers catch comparison by conversion. 2^53 + 1 rounds to 2^53 as a double, the
  // largest int64 rounds up to 2^63, and -1 has the same 64 bits as 18446744073709551615, yet
  // these pairs must differ. NaN equals itself here, unlike in C++, and booleans do not equal 1 or
  // 0.
  const std::vector<Case> cases = {
      {ordered_json::array({1, 2}), ordered_json::array({2, 1}), false},
      {ordered_json::array({1}), ordered_json::array({1, 1}), false},
      {ordered_json::array(), ordered_json::object(), false},
      {1, 1.0, true},
      {1U, 1, true},
      {-1, 18446744073709551615U, false},
      {-1, -1.0, true},
      {1, 1.5, false},
      {kTwoToThe53 + 1, static_cast<double>(kTwoToThe53), false},
      {kTwoToThe53, static_cast<double>(kTwoToThe53), true},
      {std::numeric_limits<std::int64_t>::max(), 9223372036854775808.0, false},
      {0, -0.0, true},
      {nan, nan, true},
      {nan, nullptr, false},
      {true, 1, false},
      {false, 0, false},
      {false, 0.0, false},
      {nullptr, false, false},
      {"1", 1, false},
      {"a", "a", true},
      {"a", "A", false},
      {nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deepEqual(c.left, c.right), c.equal) << c.left.dump() << " vs " << c.right.dump();
    EXPECT_EQ(deepEqual(c.right, c.left), c.equal) << c.right.dump() << " vs " << c.left.dump();
  }
}

}  // namespace
