// Regular expressions as the phone's: Unicode spaces under \s, Unicode case folding, UTF-16
// ranges, unmatched groups, malformed patterns.

#include <gtest/gtest.h>

#include "platform/foundation/regular_expression.h"

namespace orn::foundation {
namespace {

// Group 1 is the number, one to five digits with up to three decimals after a dot or comma, and
// group 2 is the unit. The anchors make the whole text count, so 3 mi and the six-digit 123456 m
// fail instead of matching in part.
constexpr std::string_view kDistance = "^\\s*([0-9]{1,5}(?:[.,][0-9]{1,3})?)\\s*(km|m)\\s*$";

TEST(RegularExpression, MatchesWithThePhonesRules) {
  const auto pattern = RegularExpression::compile(kDistance, {.caseInsensitive = true});
  ASSERT_TRUE(pattern);
  struct Case {
    std::string_view text;
    std::optional<std::string> number;
    std::string unit;
  };
  for (const Case& c : {Case{"350 m", "350", "m"}, Case{"350\u00a0m", "350", "m"}, Case{"350\u202fm", "350", "m"},
                        Case{" 1,2 km ", "1,2", "km"}, Case{"1.25KM", "1.25", "KM"}, Case{"12345 m", "12345", "m"},
                        Case{"123456 m", std::nullopt, ""}, Case{"3 mi", std::nullopt, ""},
                        Case{"C\u00f2n 300 m", std::nullopt, ""}}) {
    const auto match = pattern->firstMatch(c.text);
    ASSERT_EQ(match.has_value(), c.number.has_value()) << c.text;
    if (!match) continue;
    // Range 0 is the whole match, so two groups give three ranges.
    ASSERT_EQ(match->ranges.size(), 3U);
    EXPECT_EQ(substringWithRange(c.text, *match->ranges[1]), *c.number);
    EXPECT_EQ(substringWithRange(c.text, *match->ranges[2]), c.unit);
  }
}

TEST(RegularExpression, CaseFoldingIsUnicodeAware) {
  const auto pattern = RegularExpression::compile("stra\u00dfe", {.caseInsensitive = true});
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->firstMatch("STRA\u00dfE"));
  // The leading word shows that an unanchored pattern is searched for, not matched from the start.
  EXPECT_TRUE(pattern->firstMatch("\u0110\u01b0\u1eddng STRA\u1e9eE")) << "capital sharp s";
  EXPECT_FALSE(RegularExpression::compile("stra\u00dfe", {})->firstMatch("STRASSE"));
}

TEST(RegularExpression, RangesAreInUtf16UnitsAndUnmatchedGroupsAreAbsent) {
  const auto pattern = RegularExpression::compile("(a)|(b)", {});
  ASSERT_TRUE(pattern);
  const auto match = pattern->firstMatch("\U0001F697 \u00e9b");  // a car emoji is two units
  ASSERT_TRUE(match);
  // Units 0 and 1 are the emoji, 2 the space, 3 the accented letter and 4 the b; counted in UTF-8
  // bytes the b would be at 7.
  EXPECT_EQ(match->ranges[0], (TextRange{4, 1}));
  EXPECT_FALSE(match->ranges[1]);
  EXPECT_EQ(match->ranges[2], (TextRange{4, 1}));
  EXPECT_EQ(substringWithRange("\U0001F697 \u00e9b", {0, 2}), "\U0001F697");
  // A range that starts past the end yields an empty string instead of failing.
  EXPECT_EQ(substringWithRange("ab", {5, 1}), "");
}

TEST(RegularExpression, AMalformedPatternDoesNotCompile) {
  EXPECT_FALSE(RegularExpression::compile("([0-9]", {}));
  // The pattern is a lone backslash, which has nothing to escape.
  EXPECT_FALSE(RegularExpression::compile("\\", {}));
}

}  // namespace
}  // namespace orn::foundation
