/*
 * Checks the two JSON writers against each other and against fixed texts. dumpCompact keeps
 * insertion order, while dumpSorted orders keys at each level so that equal data gives equal text.
 * Both must cope with strings that are not valid UTF-8, and for the same value their outputs must
 * have the same length.
 */
#include "platform/json/serialize.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace {

using nlohmann::ordered_json;
using orn::json::dumpCompact;
using orn::json::dumpSorted;

TEST(DumpCompact, KeepsInsertionOrderAndKindsWithoutWhiteSpace) {
  ordered_json value;
  value["zeta"] = true;
  value["alpha"] = 1;
  // The largest uint64 fits neither a signed 64-bit integer nor a double exactly, so its digits
  // come out right only if it is written as unsigned.
  value["mid"] = ordered_json::array({1.5, -2, std::numeric_limits<std::uint64_t>::max(), nullptr});
  EXPECT_EQ(dumpCompact(value),
            R"({"zeta":true,"alpha":1,"mid":[1.5,-2,18446744073709551615,null]})");
}

TEST(DumpCompact, WritesNonFiniteNumbersAsNull) {
  // JSON has no notation for NaN or infinities, so null keeps the output parseable; the kind of
  // number is lost.
  const ordered_json value = {{"nan", std::numeric_limits<double>::quiet_NaN()},
                              {"inf", std::numeric_limits<double>::infinity()},
                              {"ninf", -std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(dumpCompact(value), R"({"nan":null,"inf":null,"ninf":null})");
}

TEST(DumpCompact, BooleanStaysDistinctFromInteger) {
  EXPECT_EQ(dumpCompact(ordered_json::array({true, 1, false, 0})), "[true,1,false,0]");
}

TEST(DumpCompact, ReplacesInvalidUtf8InsteadOfThrowing) {
  // FF cannot occur in UTF-8 and C3 lacks its second byte; each turns into one U+FFFD, in a key as
  // well as in a value. The valid C3 A9 next to them must pass unchanged.
  const ordered_json value = {{"bad\xFF", std::string("a\xC3")}, {"ok", "\xC3\xA9"}};
  std::string text;
  ASSERT_NO_THROW(text = dumpCompact(value));
  EXPECT_EQ(text, "{\"bad\xEF\xBF\xBD\":\"a\xEF\xBF\xBD\",\"ok\":\"\xC3\xA9\"}");
  EXPECT_NO_THROW(dumpSorted(value));
}

TEST(DumpSorted, SortsKeysAtEveryDepthAndKeepsNumberKinds) {
  ordered_json inner;
  inner["b"] = 2U;
  inner["a"] = -1;
  ordered_json value;
  value["z"] = ordered_json::array({inner, 0.5});
  value["B"] = nullptr;
  value["a"] = inner;
  // Keys sort by byte value, so "B" (0x42) comes before "a" (0x61). The array keeps its element
  // order while the object inside it is sorted.
  EXPECT_EQ(dumpSorted(value), R"({"B":null,"a":{"a":-1,"b":2},"z":[{"a":-1,"b":2},0.5]})");
}

TEST(DumpSorted, SameDataInAnyInsertionOrderGivesSameText) {
  ordered_json first;
  first["x"] = 1;
  first["y"] = {{"q", true}, {"p", false}};
  ordered_json second;
  second["y"] = {{"p", false}, {"q", true}};
  second["x"] = 1;
  // Proves that the two values really differ in insertion order; otherwise the equality below
  // would show nothing.
  EXPECT_NE(dumpCompact(first), dumpCompact(second));
  EXPECT_EQ(dumpSorted(first), dumpSorted(second));
}

// Stores measure a value's compact text by its sorted text, so the two must have equal lengths
// whatever the keys and values hold.
TEST(DumpSorted, IsAsLongAsTheCompactTextOfTheSameValue) {
  // Sorting moves members around but must not change how a key or value is written. The cases
  // therefore cover what could be written differently: escapes, control characters, multi-byte
  // text, invalid bytes, extreme and non-finite numbers, empty containers and nesting.
  const ordered_json values[] = {
      ordered_json::object(),
      ordered_json::array(),
      {{"z", 1}, {"a", -1}, {"m", std::numeric_limits<std::uint64_t>::max()}},
      {{"esc\"aped\\", "line\nbreak\ttab\x01\x1F"}, {"a", "\"quoted\""}},
      {{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC \xF0\x9F\x9A\x97"}, {"E", "C\xC3\xB2n 300 m"}},
      {{"bad\xFF", std::string("a\xC3")}, {"bad\xC0\x80", "\xED\xA0\x80"}},
      {{"d", 0.1}, {"c", -0.0}, {"b", 1e300}, {"a", 5e-324}, {"e", 120.5}, {"f", 1.0}},
      {{"n", std::numeric_limits<double>::quiet_NaN()}, {"i", -std::numeric_limits<double>::infinity()}},
      {{"b", true}, {"a", nullptr}, {"c", std::numeric_limits<std::int64_t>::min()}},
      {{"outer", {{"z", ordered_json::array({{{"y", 1}, {"x", "two"}}, ordered_json::object()})},
                  {"a-much-longer-key-than-the-others-around-it", ordered_json::array()}}},
       {"b", {{"k", "v"}}}},
  };
  for (const ordered_json& value : values) {
    EXPECT_EQ(dumpSorted(value).size(), dumpCompact(value).size()) << dumpCompact(value);
  }
}

}  // namespace
