/*
 * Checks both directions of the conversion between Foundation objects and nlohmann JSON. toJson
 * writes an object graph as a JSON tree under limits on depth and node count, and fromJson builds
 * objects from a tree under the same limits. Both report lost content through the truncated
 * out-parameter, and the tests preset that flag to the opposite of the expected answer, so a call
 * that does not write it fails.
 */
#include "platform/foundation/json_conversion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/foundation.h"
#include "test_values.h"

namespace orn::foundation {
namespace {

using nlohmann::ordered_json;
using runtime::Id;
using runtime::make;
using testing::text;
using testing::textOf;
using testing::typeCodeOf;

TEST(ToJson, KeepsBooleansIntegersAndFloatsApart) {
  auto array = make<Array>(std::vector<Id>{
      Number::boolean(true), Number::boolean(false), Number::of(1), Number::of(0),
      Number::of(static_cast<signed char>(1)), Number::of(std::numeric_limits<unsigned long long>::max()),
      Number::of(-7LL), Number::of(2.5), Number::of(0.1f),
      Number::of(std::numeric_limits<double>::infinity()), Number::of(std::nan(""))});
  const ordered_json json = toJson(array.get());
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 11u);
  EXPECT_TRUE(json[0].is_boolean() && json[0].get<bool>());
  EXPECT_TRUE(json[1].is_boolean() && !json[1].get<bool>());
  EXPECT_TRUE(json[2].is_number_integer() && !json[2].is_boolean());
  EXPECT_EQ(json[2].dump(), "1");
  EXPECT_EQ(json[3].dump(), "0");
  EXPECT_EQ(json[4].dump(), "1") << "a 'c' number is an integer";
  EXPECT_TRUE(json[5].is_number_unsigned());
  EXPECT_EQ(json[5].get<unsigned long long>(), std::numeric_limits<unsigned long long>::max());
  EXPECT_EQ(json[6].get<long long>(), -7);
  EXPECT_TRUE(json[7].is_number_float());
  // 0.1f widened to double would print as 0.10000000149011612, so a float needs its own shortest
  // decimal before it becomes a JSON number.
  EXPECT_EQ(json[8].dump(), "0.1") << "a float is written as the decimal the host wrote";
  // JSON has no infinity or NaN, so both turn into null and keep their places in the array.
  EXPECT_TRUE(json[9].is_null());
  EXPECT_TRUE(json[10].is_null());
}

TEST(ToJson, WritesDictionariesInOrderWithTheirKeyPolicy) {
  auto dictionary = make<Dictionary>(std::vector<Dictionary::Entry>{
      {text("zeta"), text("Cảnh báo")},
      {text("alpha"), Null::shared()},
      {Number::of(7), text("number key")},
      {Number::boolean(true), text("boolean key")},
      {Number::of(1), text("shadowed by the string key \"1\"")},
      {text("1"), text("string one")},
      {make<Array>(), text("array key")},
      {text("image"), make<Data>(std::string_view("\x89PNG"))},
      {text("host"), make<runtime::Object>(runtime::rootClass())},
  });
  bool truncated = false;
  const ordered_json json = toJson(dictionary.get(), {}, truncated);
  // The number key 1 would also be written as "1", and the string key wins although it comes
  // later. The array key is dropped with its value, while a value with no JSON form, such as host,
  // keeps its key and becomes null.
  EXPECT_EQ(json.dump(),
            R"({"zeta":"Cảnh báo","alpha":null,"7":"number key","true":"boolean key","1":"string one",)"
            R"("image":{"dataLength":4},"host":null})");
  EXPECT_TRUE(truncated) << "keys were left out";

  bool plainTruncated = true;
  toJson(make<Dictionary>(std::vector<Dictionary::Entry>{{text("a"), Number::of(1)}}).get(), {}, plainTruncated);
  EXPECT_FALSE(plainTruncated);
}

TEST(ToJson, BoundsDepthAndNodesSoSelfContainingValuesEnd) {
  auto cyclic = make<Dictionary>();
  cyclic->set(text("x"), text("x"));
  cyclic->set(text("self"), cyclic);
  bool truncated = false;
  // The root is at depth 0, so the dictionaries at depths 0, 1 and 2 are written and the next
  // visit, at depth 3, becomes null.
  const ordered_json json = toJson(cyclic.get(), JsonLimits{.maxDepth = 2, .maxNodes = 1000}, truncated);
  EXPECT_EQ(json.dump(), R"({"x":"x","self":{"x":"x","self":{"x":"x","self":null}}})");
  EXPECT_TRUE(truncated);
  cyclic->remove(text("self").get());  // break the cycle so that the dictionary is released

  auto wide = make<Array>();
  for (int index = 0; index < 10; ++index) wide->add(Number::of(index));
  // The root and the numbers 0, 1 and 2 use up four nodes; the other seven are dropped, not
  // replaced by null.
  EXPECT_EQ(toJson(wide.get(), JsonLimits{.maxDepth = 8, .maxNodes = 4}).dump(), "[0,1,2]")
      << "the root takes one node";
  EXPECT_TRUE(toJson(wide.get(), JsonLimits{.maxDepth = 8, .maxNodes = 0}).is_null());
}

TEST(FromJson, RoundTripsThroughFoundationValues) {
  const ordered_json original = ordered_json::parse(R"({
    "zeta": {"nested": [1, -2, 18446744073709551615, 2.5, true, false, null, "đ😀"]},
    "alpha": [],
    "empty": {},
    "m": 9223372036854775807
  })");
  bool truncated = true;
  const Id value = fromJson(original, {}, truncated);
  EXPECT_FALSE(truncated);
  const auto* dictionary = valueAs<Dictionary>(value.get());
  ASSERT_NE(dictionary, nullptr);
  const auto* zeta = valueAs<Dictionary>(dictionary->objectForKey("zeta"));
  ASSERT_NE(zeta, nullptr);
  const auto* nested = valueAs<Array>(zeta->objectForKey("nested"));
  ASSERT_NE(nested, nullptr);
  ASSERT_EQ(nested->count(), 8u);
  // 1 fits a signed 64-bit integer and takes q, while 18446744073709551615 is 2^64 - 1, does not
  // fit and takes Q.
  EXPECT_EQ(typeCodeOf(nested->at(0).get()), 'q');
  EXPECT_EQ(typeCodeOf(nested->at(2).get()), 'Q');
  EXPECT_EQ(typeCodeOf(nested->at(3).get()), 'd');
  EXPECT_EQ(typeCodeOf(nested->at(4).get()), 'B');
  EXPECT_EQ(nested->at(6).get(), Null::shared().get());
  EXPECT_EQ(textOf(nested->at(7).get()), "\xC4\x91\xF0\x9F\x98\x80");

  const ordered_json back = toJson(value.get());
  EXPECT_EQ(back, original);
  // nlohmann compares 1 and 1.0 as equal, so the text comparison is what shows an integer that
  // turned into a float.
  EXPECT_EQ(back.dump(), original.dump()) << "key order and number kinds survive";
}

TEST(FromJson, ContainersBeyondTheDepthBoundBecomeNull) {
  bool truncated = false;
  // The arrays at depths 0 to 2 survive and the one at depth 3 becomes null, taking the 1 inside
  // it along.
  const Id value = fromJson(ordered_json::parse("[[[[1]]]]"), JsonLimits{.maxDepth = 2, .maxNodes = 100}, truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(toJson(value.get()).dump(), "[[[null]]]");
}

}  // namespace
}  // namespace orn::foundation
