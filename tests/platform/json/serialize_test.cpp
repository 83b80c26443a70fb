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
  value["mid"] = ordered_json::array({1.5, -2, std::numeric_limits<std::uint64_t>::max(), nullptr});
  EXPECT_EQ(dumpCompact(value),
            R"({"zeta":true,"alpha":1,"mid":[1.5,-2,18446744073709551615,null]})");
}

TEST(DumpCompact, WritesNonFiniteNumbersAsNull) {
  const ordered_json value = {{"nan", std::numeric_limits<double>::quiet_NaN()},
                              {"inf", std::numeric_limits<double>::infinity()},
                              {"ninf", -std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(dumpCompact(value), R"({"nan":null,"inf":null,"ninf":null})");
}

TEST(DumpCompact, BooleanStaysDistinctFromInteger) {
  EXPECT_EQ(dumpCompact(ordered_json::array({true, 1, false, 0})), "[true,1,false,0]");
}

TEST(DumpCompact, ReplacesInvalidUtf8InsteadOfThrowing) {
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
  EXPECT_EQ(dumpSorted(value), R"({"B":null,"a":{"a":-1,"b":2},"z":[{"a":-1,"b":2},0.5]})");
}

TEST(DumpSorted, SameDataInAnyInsertionOrderGivesSameText) {
  ordered_json first;
  first["x"] = 1;
  first["y"] = {{"q", true}, {"p", false}};
  ordered_json second;
  second["y"] = {{"p", false}, {"q", true}};
  second["x"] = 1;
  EXPECT_NE(dumpCompact(first), dumpCompact(second));
  EXPECT_EQ(dumpSorted(first), dumpSorted(second));
}

}  // namespace
