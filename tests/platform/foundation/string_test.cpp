/*
 * Pins down how String counts, cuts, repairs and lower-cases text that arrives as UTF-8 or UTF-16
 * and is measured in UTF-16 units. Most tests run a table of cases, building a String from the
 * input and comparing it with an expected UTF-8 string. Where a free function (utf16Length,
 * utf16Prefix, lowercased) does the same job on raw bytes, it has to agree with the String method.
 * The last test changes ICU's default locale, which the whole process shares, and puts it back at
 * the end.
 */
#include "platform/foundation/string.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <string>
#include <vector>

#include "platform/foundation/case_mapping.h"
#include "platform/foundation/utf16.h"
#include "platform/runtime/object.h"

namespace orn::foundation {
namespace {

using runtime::make;

// "a😀b": U+1F600 is a surrogate pair in UTF-16.
const std::string kEmojiText = "a\xF0\x9F\x98\x80" "b";
// "Cảnh báo tốc độ": Vietnamese, precomposed letters of one unit each.
const std::string kVietnamese = "C\xE1\xBA\xA3nh b\xC3\xA1o t\xE1\xBB\x91" "c \xC4\x91\xE1\xBB\x99";

// The length is neither bytes nor code points: kEmojiText is six bytes and three code points, but
// counts 1 + 2 + 1 = 4 units.
TEST(String, LengthCountsUtf16Units) {
  struct Case {
    std::string text;
    std::size_t length;
    bool ascii;
  };
  const std::vector<Case> cases = {
      {"", 0, true},
      {"speedLimit", 10, true},
      {kEmojiText, 4, false},
      {kVietnamese, 15, false},
      {"\xF0\x9F\x87\xBB\xF0\x9F\x87\xB3", 4, false},  // a flag: two code points outside the BMP
      {"e\xCC\x81", 2, false},                         // e + combining acute: two units, not one
  };
  for (const auto& testCase : cases) {
    auto string = make<String>(testCase.text);
    EXPECT_EQ(string->length(), testCase.length) << testCase.text;
    EXPECT_EQ(string->isAscii(), testCase.ascii) << testCase.text;
    EXPECT_EQ(string->utf16().size(), testCase.length) << testCase.text;
    // Well-formed input has to come back byte for byte; the combining accent, for example, must
    // not be merged into a precomposed letter.
    EXPECT_EQ(string->utf8(), testCase.text);
  }
}

TEST(String, CutsAtUtf16UnitsWithoutSplittingASurrogatePair) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string expected;
  };
  // In kEmojiText the pair occupies units 1 and 2. A cut at 2 would keep just its first half, so
  // the result falls back to "a"; a cut at 3 is the first that holds the emoji. A limit beyond the
  // end, such as 100, yields the whole text.
  const std::vector<Case> cases = {
      {kEmojiText, 0, ""},
      {kEmojiText, 1, "a"},
      {kEmojiText, 2, "a"},  // the pair straddles the cut: left out whole
      {kEmojiText, 3, "a\xF0\x9F\x98\x80"},
      {kEmojiText, 4, kEmojiText},
      {kEmojiText, 100, kEmojiText},
      {kVietnamese, 2, "C\xE1\xBA\xA3"},
      {kVietnamese, 11, "C\xE1\xBA\xA3nh b\xC3\xA1o t\xE1\xBB\x91"},
      {"abcdef", 3, "abc"},
  };
  for (const auto& testCase : cases) {
    auto cut = make<String>(testCase.text)->substringTo(testCase.units);
    EXPECT_EQ(cut->utf8(), testCase.expected) << testCase.text << " cut at " << testCase.units;
    EXPECT_EQ(cut->length(), make<String>(testCase.expected)->length());
    // An upper bound, not equality: the cut is one unit short when a pair straddles it, and
    // shorter still when the text ends before the limit.
    EXPECT_LE(cut->length(), testCase.units);
    EXPECT_EQ(std::string(utf16Prefix(testCase.text, testCase.units)), testCase.expected);
  }
}

TEST(String, InvalidUtf8BecomesReplacementCharactersAndNeverThrows) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // The number of replacements depends on how far a sequence could still have become valid. E1 BA
  // is a proper start of a three-byte letter, so both bytes collapse into one U+FFFD. ED cannot be
  // followed by A0, nor F4 by 90, so there the lead byte and each following byte are replaced
  // separately.
  const std::vector<Case> cases = {
      {"a\xFF" "b", "a" + replacement + "b"},
      {"\xC0\xAF", replacement + replacement},         // overlong: each byte on its own
      {"\xED\xA0\x80", replacement + replacement + replacement},  // an encoded surrogate
      {"\xE1\xBA", replacement},                       // truncated sequence: one maximal subpart
      {"\xE1\xBA" "x", replacement + "x"},
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // above U+10FFFF
  };
  for (const auto& testCase : cases) {
    auto string = make<String>(testCase.bytes);
    EXPECT_EQ(string->utf8(), testCase.expected);
    EXPECT_EQ(string->length(), string->utf16().size());
    // utf16Length sees the bytes before any repair, so it must count a replacement exactly where
    // String inserts one: "a", FF, "b" gives 3 both ways.
    EXPECT_EQ(utf16Length(testCase.bytes), string->length()) << "lengths agree on the raw bytes";
  }
}

TEST(String, FromUtf16KeepsPairsAndReplacesLoneSurrogates) {
  auto pair = make<String>(std::u16string(u"a\U0001F600b"));
  EXPECT_EQ(pair->utf8(), kEmojiText);
  EXPECT_EQ(pair->length(), 4u);

  // D83D opens a pair but is followed by 'y', and DE00 closes a pair that was not opened. Each
  // becomes U+FFFD, itself one unit, so the length stays 4.
  const std::u16string lone = {u'x', char16_t{0xD83D}, u'y', char16_t{0xDE00}};
  auto replaced = make<String>(std::u16string_view(lone));
  EXPECT_EQ(replaced->utf8(), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
  EXPECT_EQ(replaced->length(), 4u);

  EXPECT_EQ(make<String>(kVietnamese)->utf16(), std::u16string(u"Cảnh báo tốc độ"));
}

TEST(String, LowerCasesWithTheFullLocaleIndependentUnicodeMapping) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ASCII", "Runner.SPEEDAlert_42", "runner.speedalert_42"},
      {"dotted capital I keeps its dot as a combining mark", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {"dotless small i is already lower case", "\xC4\xB1", "\xC4\xB1"},
      {"capital sigma at a word's end becomes final sigma", "\xCE\xA3\xCE\x91\xCE\xA3",
       "\xCF\x83\xCE\xB1\xCF\x82"},
      {"capital sharp s", "STRA\xE1\xBA\x9E" "E", "stra\xC3\x9F" "e"},
      {"Vietnamese", "C\xE1\xBA\xA2NH B\xC3\x81O \xC4\x90\xE1\xBB\x98", "c\xE1\xBA\xA3nh b\xC3\xA1o \xC4\x91\xE1\xBB\x99"},
      {"emoji untouched", "A\xF0\x9F\x98\x80" "B", "a\xF0\x9F\x98\x80" "b"},
      {"ill-formed bytes become U+FFFD", "A\xFF" "B\xE1\xBA", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(lowercased(testCase.text), testCase.expected);
    auto lower = make<String>(testCase.text)->lowercaseString();
    EXPECT_EQ(lower->utf8(), testCase.expected);
    EXPECT_EQ(lower->length(), make<String>(testCase.expected)->length());
    EXPECT_EQ(lower->isAscii(), make<String>(testCase.expected)->isAscii());
  }
}

TEST(String, LowerCasingIgnoresTheDefaultLocale) {
  // Under a Turkish default locale ICU's own default would map "I" to dotless "ı"; the phone's
  // lowercaseString does not.
  const std::string saved = uloc_getDefault();
  // ICU functions do nothing when handed a status that already holds a failure, so it has to start
  // out as success.
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(lowercased("I\xC3\x9C"), "i\xC3\xBC");
  EXPECT_EQ(make<String>("\xC4\xB0I")->lowercaseString()->utf8(), "i\xCC\x87i");
  // Without this, later tests in the same process would run under the Turkish locale. The checks
  // above are EXPECTs, so a mismatch there still reaches this line.
  uloc_setDefault(saved.c_str(), &status);
}

}  // namespace
}  // namespace orn::foundation
