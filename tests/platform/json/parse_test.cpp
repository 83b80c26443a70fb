/*
 * Checks that parseStrict takes exactly one JSON object or array, with optional white space around
 * it, and reports anything else as an empty optional without throwing. It also checks that key
 * order and number kinds survive parsing.
 */
#include "platform/json/parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using orn::json::kMaxNestingDepth;
using orn::json::parseStrict;

// Builds arrays inside one another: nested(2) is "[[]]". The tests use it at the depth limit and
// one past it.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseStrict, AcceptsOneObjectOrArray) {
  const std::vector<std::string> accepted = {
      "{}",
      "[]",
      " \n\t{\"ok\":true,\"bytes\":12} \r\n",
      R"([1,-2.5e3,"x",null,false,{"a":[{"b":{}}]}])",
      R"({"a":{"a":1}})",  // the same key at different levels
      "{\"text\":\"\xC3\xA9\\u00e9\"}",
      nested(kMaxNestingDepth),
  };
  for (const auto& text : accepted) {
    EXPECT_TRUE(parseStrict(text).has_value()) << text.substr(0, 80);
  }
}

TEST(ParseStrict, RefusesEverythingElseWithoutThrowing) {
  // Strings containing a NUL are built with an explicit length; from a plain literal they would
  // end at the NUL, and "{}" would then be accepted. The run of 100000 open brackets must be
  // refused without exhausting the stack.
  const std::vector<std::string> refused = {
      "",
      "   ",
      "1",
      "\"x\"",
      "true",
      "null",
      "{} {}",
      "{}x",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{'a':1}",
      "[1] // trailing comment",
      "/* lead */ {}",
      "{\"a\":1,\"a\":2}",
      "[NaN]",
      "[1e400]",
      "{\"a\":\"\xFF\"}",
      std::string("{}\0", 3),
      std::string("{}\0garbage", 10),
      std::string("{\"a\":\"\0\"}", 9),
      "{\"unterminated\":",
      nested(kMaxNestingDepth + 1),
      std::string(100000, '['),
  };
  for (const auto& text : refused) {
    std::optional<nlohmann::ordered_json> parsed;
    // The message is cut to 80 characters because some inputs are very long.
    EXPECT_NO_THROW(parsed = parseStrict(text)) << text.substr(0, 80);
    EXPECT_FALSE(parsed.has_value()) << text.substr(0, 80);
  }
}

TEST(ParseStrict, KeepsKeyOrderAndNumberKinds) {
  const auto parsed = parseStrict(R"({"z":1,"a":-1,"m":1.0,"b":true})");
  ASSERT_TRUE(parsed.has_value());
  std::vector<std::string> keys;
  for (const auto& item : parsed->items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "b"}));
  // The kind follows the text: 1 is read as unsigned, -1 as a signed integer, and 1.0 stays
  // floating although its value is whole.
  EXPECT_TRUE((*parsed)["z"].is_number_unsigned());
  EXPECT_TRUE((*parsed)["a"].is_number_integer());
  EXPECT_TRUE((*parsed)["m"].is_number_float());
  EXPECT_TRUE((*parsed)["b"].is_boolean());
}

}  // namespace
