// Privacy by value class: keys made of data never reach the report, and a value under a kept alert
// field is kept only in a class that cannot carry personal data (small integers, rounded numbers,
// code words); anything else is withheld with its length, and counted when it could have been a
// position.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "warning/warning_trace_value_classes.h"
#include "warning_fixture.h"

namespace orn::warning::testing {
namespace {

struct NameCase {
  std::string key;
  bool fieldName;
};

class FieldNames : public ::testing::TestWithParam<NameCase> {};

// The digits of the whole key are added up, not only those of one run: "a1b2" has two and passes,
// while "v123" and "a1b2c3" each have three and fail.
TEST_P(FieldNames, AreShortAsciiWordsWithAtMostTwoDigits) {
  EXPECT_EQ(isFieldName(GetParam().key), GetParam().fieldName) << GetParam().key;
}

// The cases pin both sides of each limit: 40 letters pass and 41 fail, two digits pass and three
// fail. An underscore may open a name ("_id"), but a hyphen or a dot may stand only inside one
// ("sign-code", "image.id"). Letters outside ASCII fail even when they look like a word, and
// "alert" followed by an invisible U+200B fails too, so a look-alike cannot pass for a listed
// field.
INSTANTIATE_TEST_SUITE_P(
    Keys, FieldNames,
    ::testing::Values(
        // Words of the sanitizer's lists, and ordinary field names.
        NameCase{"alerts", true}, NameCase{"upcomingAlerts", true}, NameCase{"imagebase64data", true},
        NameCase{"imageBase64Data", true}, NameCase{"distanceInMeters", true}, NameCase{"signs", true},
        NameCase{"speed_limit", true}, NameCase{"sign-code", true}, NameCase{"image.id", true}, NameCase{"_id", true},
        NameCase{"v12", true}, NameCase{"a1b2", true}, NameCase{std::string(40, 'a'), true},
        // Data in the place of a name: too many digits, too long, not ASCII, not a word's start.
        NameCase{"v123", false}, NameCase{"a1b2c3", false}, NameCase{std::string(41, 'a'), false},
        NameCase{"xe_51F_123_45", false}, NameCase{"vn_079_203_001_234", false}, NameCase{"tel-84-901-234-567", false},
        NameCase{"p_10_742_427_106_695_598", false}, NameCase{"", false}, NameCase{"0912345678", false},
        NameCase{"Nguyen Van A", false}, NameCase{"21.028511,105.854167", false}, NameCase{"someone@example.com", false},
        NameCase{"1abc", false}, NameCase{"-alerts", false}, NameCase{".alerts", false}, NameCase{"Phố", false},
        NameCase{"\uFF2C\uFF21\uFF34", false}, NameCase{"alert\u200B", false}, NameCase{"a/b", false}),
    [](const auto& parameter) { return "case" + std::to_string(parameter.index); });

// The marker expected in place of a withheld value. The length is in UTF-16 units, not UTF-8
// bytes: one emoji outside the basic plane gives 2. The order of the two members matters, because
// ordered_json compares objects member by member in sequence.
ordered_json withheld(std::size_t characters) { return ordered_json{{"omitted", true}, {"characters", characters}}; }

// One value under the alert field "id", as the sanitizer gives it back, and whether it was counted
// among the coordinate candidates.
struct ClassCase {
  std::string label;
  // A function rather than a value, so that each object is built only when check reaches its case,
  // under that case's trace label.
  std::function<Id()> value;
  ordered_json kept;
  // Independent of whether the value is kept: 21.0717171 is kept as 21.1 and still counted, while
  // an eleven-digit phone number is withheld and not counted.
  bool candidate;
};

class ValueClasses : public WarningTraceTest {
 protected:
  // Runs each case through a whole payload rather than calling a classifier directly, so the walk
  // down to the alert field is tested along with the class rule.
  static void check(const std::vector<ClassCase>& cases) {
    for (const ClassCase& each : cases) {
      SCOPED_TRACE(each.label);
      // A new state for each case, since candidates gather in it; with a shared one the expected
      // size of 0 or 1 would depend on the cases before.
      ORNWarningTraceSanitizerState state;
      // The walk starts outside an alert (the false argument), so the value is treated as an alert
      // field only because it is reached through "alerts".
      const ordered_json result = sanitized(dictionary({{"alerts", array({dictionary({{"id", each.value()}})})}}), false, &state);
      EXPECT_EQ(result, (ordered_json{{"alerts", ordered_json::array({{{"id", each.kept}}})}}));
      EXPECT_EQ(state.coordinateCandidates.size(), each.candidate ? 1U : 0U);
      // EXPECT_EQ does not stop the test, so this guard keeps the index below from reading an
      // empty list when the count was wrong.
      if (!each.candidate || state.coordinateCandidates.size() != 1) continue;
      EXPECT_EQ(state.coordinateCandidates[0]["field"], "id");
      // contains gives false on a number or a string, so only withheld values get here. Their
      // candidate entry must state the same length as the marker; a rounded value has no marker to
      // compare with.
      if (each.kept.contains("omitted")) {
        EXPECT_EQ(state.coordinateCandidates[0]["characters"], each.kept["characters"]);
      }
    }
  }
};

// The limit is on the size of the number, whatever type holds it: signed, unsigned or double. The
// length given is that of the number as written, so -100000 gives 7 with its sign, and the double
// 100000.0 gives 6, without a fraction. Withheld integers are counted as candidates only while
// they could be a scaled position: the nine digits of 107639509 are, the eleven of a phone number
// or citizen id are not.
TEST_F(ValueClasses, IntegersAreKeptBelowOneHundredThousand) {
  check({
      {"99999", [] { return integer(99999); }, 99999, false},
      {"-99999", [] { return integer(-99999); }, -99999, false},
      {"100000", [] { return integer(100000); }, withheld(6), true},
      {"-100000", [] { return integer(-100000); }, withheld(7), true},
      {"unsigned 100000", [] { return foundation::Number::of(std::uint64_t{100000}); }, withheld(6), true},
      {"latitude x 1e7", [] { return integer(107639509); }, withheld(9), true},
      {"a phone number", [] { return integer(84901234567); }, withheld(11), false},
      {"a citizen id", [] { return integer(79203001234); }, withheld(11), false},
      {"a number equal to an integer", [] { return number(80.0); }, 80.0, false},
      {"100000.0", [] { return number(100000.0); }, withheld(6), true},
      {"0", [] { return integer(0); }, 0, false},
  });
}

// Below 1000 a number keeps one decimal, and from there up to the limit none: 999.94 becomes
// 999.9, 999.95 becomes 1000, and 1000.4 becomes 1000. A value is counted when rounding took
// something away, so 120.5 is not. The float 33.3f is not exactly 33.3 once widened to double, yet
// it must come back as 33.3 and stay uncounted. 4.5e12 is withheld as 13 digits, not by its
// exponent form, and is too large to be counted.
TEST_F(ValueClasses, OtherNumbersAreRoundedOrWithheld) {
  check({
      {"999.94", [] { return number(999.94); }, 999.9, true},
      {"999.95", [] { return number(999.95); }, 1000.0, true},
      {"1000.4", [] { return number(1000.4); }, 1000, true},
      {"99999.4", [] { return number(99999.4); }, 99999, true},
      {"100000.5", [] { return number(100000.5); }, withheld(8), true},
      {"four decimals", [] { return number(106.6299); }, 106.6, true},
      {"NMEA", [] { return number(1047.1367); }, 1047, true},
      {"Web Mercator", [] { return number(11871180.17); }, withheld(11), true},
      {"seven decimals", [] { return number(21.0717171); }, 21.1, true},
      {"negative, near zero", [] { return number(-0.04); }, 0.0, true},
      {"a distance already in tenths", [] { return number(120.5); }, 120.5, false},
      {"a float in tenths", [] { return foundation::Number::of(33.3f); }, 33.3, false},
      {"far beyond any position", [] { return number(4.5e12); }, withheld(13), false},
  });
}

// A code word has at most 32 characters and two digits, with separators such as the slash, dot,
// colon, hyphen and underscore. Each refused case breaks at least one rule: the hex key is just 32
// long but full of digits, and the query has one digit but holds "?" and "=". Lengths are not byte
// counts: the Vietnamese name gives 12, though it takes 15 bytes in UTF-8. Only the last five
// cases are counted, as they read like positions; the licence plate has a decimal part too, but is
// not.
TEST_F(ValueClasses, TextsAreKeptOnlyAsCodeWords) {
  check({
      {"camera", [] { return text("camera"); }, "camera", false},
      {"speed-limit", [] { return text("speed-limit"); }, "speed-limit", false},
      {"two digits", [] { return text("ic_camera_60"); }, "ic_camera_60", false},
      {"an asset path", [] { return text("assets/icons/camera.png"); }, "assets/icons/camera.png", false},
      {"a code with a colon", [] { return text("sign:no-entry"); }, "sign:no-entry", false},
      {"32 characters", [] { return text(std::string(32, 'c')); }, std::string(32, 'c'), false},
      {"33 characters", [] { return text(std::string(33, 'c')); }, withheld(33), false},
      {"three digits", [] { return text("ic_camera_600"); }, withheld(13), false},
      {"full-width digits", [] { return text("ic_\uFF16\uFF10"); }, withheld(5), false},
      {"a no-break space", [] { return text("350\u00A0m"); }, withheld(5), false},
      {"a phone with U+2011", [] { return text("0901\u2011234\u2011567"); }, withheld(12), false},
      {"a phone with underscores", [] { return text("090_123_4567"); }, withheld(12), false},
      {"an IDN e-mail", [] { return text("tai.xe@b\u00FCcher.vn"); }, withheld(16), false},
      {"an e-mail with (at)", [] { return text("tai.xe(at)halvora.vn"); }, withheld(20), false},
      {"a full-width at", [] { return text("tai.xe\uFF20halvora.vn"); }, withheld(17), false},
      {"a percent-encoded at", [] { return text("tai.xe%40halvora.vn"); }, withheld(19), false},
      {"a JWT", [] { return text("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig"); }, withheld(40), false},
      {"a hex key", [] { return text("9f86d081884c7d659a2feaa0c55ad015"); }, withheld(32), false},
      {"a device UUID", [] { return text("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"); }, withheld(36), false},
      {"a token in a query", [] { return text("api/v1?access_token=abc"); }, withheld(23), false},
      {"a geohash", [] { return text("w3gv6dn634"); }, withheld(10), false},
      {"a plus code", [] { return text("7P28QPG4+2X"); }, withheld(11), false},
      {"a licence plate", [] { return text("51F-123.45"); }, withheld(10), false},
      {"a name", [] { return text("Nguy\u1EC5n V\u0103n A"); }, withheld(12), false},
      {"an address", [] { return text("350 m - 17 Ph\u1ED1 Hu\u1EBF"); }, withheld(18), false},
      {"an emoji counts two units", [] { return text("\U0001F697"); }, withheld(2), false},
      {"degrees", [] { return text("10\u00B047'25.3\"N 106\u00B040'33.0\"E"); }, withheld(26), true},
      {"a comma-decimal pair", [] { return text("21,016589;105,816407"); }, withheld(20), true},
      {"a pair in full-width digits", [] { return text("\uFF12\uFF11.\uFF10\uFF12 \uFF11\uFF10\uFF15.\uFF18\uFF15"); },
       withheld(12), true},
      {"a tile path", [] { return text("tiles/19/417504/246354.png"); }, withheld(26), true},
      {"seven decimals", [] { return text("pos 21.0717171"); }, withheld(14), true},
  });
}

// The one residual of any class rule: a plain word reads like a code word, whatever it names.
TEST_F(ValueClasses, APlainWordIsKeptWhateverItNames) {
  // Twelve characters, all ASCII letters or underscores and no digit, so the value meets each rule
  // tested above.
  check({{"a name as an identifier", [] { return text("nguyen_van_a"); }, "nguyen_van_a", false}});
}

// These values leave no marker at all, unlike the withheld ones: a text of 33 letters leaves its
// length, one of 129 leaves nothing. The second field shows that dropping "id" does not take the
// rest of the alert with it.
TEST_F(ValueClasses, NullBooleansLongTextsAndLinksAreLeftOutAsBefore) {
  for (const auto& value : {null(), boolean(true), text(std::string(129, 'a')), text("https://x.vn/a"), number(std::nan(""))}) {
    ORNWarningTraceSanitizerState state;
    EXPECT_EQ(sanitized(dictionary({{"alerts", array({dictionary({{"id", value}, {"type", text("camera")}})})}}), false,
                        &state),
              (ordered_json{{"alerts", ordered_json::array({{{"type", "camera"}}})}}));
  }
}

using KeysAndValues = WarningTraceTest;

// The keys of a delivered report's shape and alerts that carried data.
TEST_F(KeysAndValues, KeysMadeOfDataAreLeftOutWithTheirValues) {
  // The values under the bad keys would be kept under a good one, so only the key can be the
  // reason they vanish. One of those keys contains the word "alerts", which must not be enough to
  // let it through.
  const Id payload = dictionary({{"0912345678", text("x")},
                                 {"Nguyen Van A 17 alerts", array({dictionary({{"id", integer(1)}})})},
                                 {"alerts", dictionary({{"21.028511,105.854167", dictionary({{"type", text("camera")}})},
                                                        {"someone@example.com", dictionary({{"id", integer(7)}})},
                                                        {"camera", dictionary({{"type", text("fixed")}})}})}});
  ORNWarningTracePayload("halvora/alerts", "update", payload.get());
  const ordered_json stored = events();
  ASSERT_EQ(stored.size(), 1U);
  // The shape holds names from the top level only, so "camera", one level down, is not in it.
  EXPECT_EQ(stored[0]["shape"], ordered_json::array({"alerts"}));
  // Inside "alerts" the keys are tested again: of the three entries, only the one under "camera"
  // remains.
  EXPECT_EQ(stored[0]["alerts"], (ordered_json{{"alerts", {{"camera", {{"type", "fixed"}}}}}}));
}

TEST_F(KeysAndValues, ShapeTakesSixteenFieldNamesOfTheFirstElementSorted) {
  std::vector<foundation::Dictionary::Entry> entries;
  // Added from k20 down to k1, so that enumeration order and sorted order differ and the test can
  // tell which one the limit of sixteen follows.
  for (int index = 20; index > 0; --index) entries.emplace_back(text("k" + std::to_string(index)), integer(index));
  // Four keys must go and two stay. The phone number and the 97 letters are not field names;
  // "Latitude" and "x" are plain words, yet the shape leaves them out as well.
  std::vector<foundation::Dictionary::Entry> mixed = {{text("zeta"), integer(1)},       {text("Latitude"), integer(2)},
                                                      {text("+84 912 345 678"), integer(3)}, {text("alpha"), integer(4)},
                                                      {text(std::string(97, 'q')), integer(5)}, {text("x"), integer(6)}};
  const Id many = runtime::make<foundation::Dictionary>(std::move(entries));
  const Id first = runtime::make<foundation::Dictionary>(std::move(mixed));
  ORNWarningTracePayload("shape/many", "update", many.get());
  // Only the first element gives its keys, so "omega" from the second must not appear.
  ORNWarningTracePayload("shape/array", "update", array({first, dictionary({{"omega", integer(1)}})}).get());
  // A payload that is neither a dictionary nor an array is still stored, with an empty shape.
  ORNWarningTracePayload("shape/text", "update", text("alerts").get());
  const ordered_json stored = events();
  ASSERT_EQ(stored.size(), 3U);
  ordered_json sixteen = ordered_json::array();
  // The first sixteen met are k20 down to k5; k4 to k1 fall past the limit.
  for (int index = 20; index > 4; --index) sixteen.push_back("k" + std::to_string(index));
  // The sort is by text, not by number: k10 to k20 come before k5 to k9.
  std::sort(sixteen.begin(), sixteen.end());
  EXPECT_EQ(stored[0]["shape"], sixteen) << "the first sixteen in enumeration order, then sorted";
  EXPECT_EQ(stored[1]["shape"], ordered_json::array({"alpha", "zeta"}));
  EXPECT_EQ(stored[2]["shape"], ordered_json::array());
}

// The values of a delivered report that carried data under allowed alert fields.
TEST_F(KeysAndValues, ValuesUnderAlertFieldsOutsideTheKeptClassesAreWithheldWithTheirLength) {
  const std::string image = "iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAABHNCSVQICAgIfAhkiAAAAAlwSFlzAAALEgAAAr";
  // One alert with a different kind of value under each field, to show that an allowed field name
  // does not make its value acceptable.
  const Id alert = dictionary({{"id", text("21.030303,105.850505")},
                               {"code", text("someone@example.com")},
                               {"direction", text("0912345678")},
                               {"heading", array({number(21.0717171), number(105.8717171)})},
                               {"bearing", number(21.0717171)},
                               {"icon", text(image)},
                               {"imageId", text("data:image/png;base64,AAAA")},
                               {"type", text("a77785")},
                               {"iconName", text("ic_camera")},
                               {"distance", number(553.5)},
                               {"speedLimit", integer(80)}});
  ORNWarningTraceSanitizerState state;
  // The expected fields stand in the order of the alert above, which ordered_json needs for
  // equality. The array under "heading" is kept as an array, with each number rounded by itself.
  EXPECT_EQ(sanitized(dictionary({{"alerts", array({alert})}}), false, &state),
            (ordered_json{{"alerts", ordered_json::array({{{"id", withheld(20)},
                                                           {"code", withheld(19)},
                                                           {"direction", withheld(10)},
                                                           {"heading", ordered_json::array({21.1, 105.9})},
                                                           {"bearing", 21.1},
                                                           {"icon", withheld(image.size())},
                                                           {"imageId", withheld(26)},
                                                           {"type", withheld(6)},
                                                           {"iconName", "ic_camera"},
                                                           {"distance", 553.5},
                                                           {"speedLimit", 80}}})}}));
  // Candidates come in the order of the walk, one for each value rather than each field, so
  // "heading" appears twice. Each gives the length before rounding: 105.8717171 counts 11
  // characters, though 105.9 is kept.
  EXPECT_EQ(state.coordinateCandidates,
            (ordered_json::array({{{"field", "id"}, {"characters", 20}},
                                  {{"field", "heading"}, {"characters", 10}},
                                  {{"field", "heading"}, {"characters", 11}},
                                  {{"field", "bearing"}, {"characters", 10}}})));
}

// The pair in "id" is withheld and "bearing" is rounded, and both count; the phone number in
// "code" does not. The same 2 must show in the event, in the trace's total and in the separate
// counters.
TEST_F(KeysAndValues, WithheldCoordinatesAreCountedByTheStore) {
  const Id payload = dictionary({{"alerts", array({dictionary({{"id", text("21.030303,105.850505")},
                                                               {"bearing", number(21.0717171)},
                                                               {"code", text("0912345678")}})})}});
  ORNWarningTracePayload("halvora/alerts", "update", payload.get());
  const ordered_json trace = snapshot();
  ASSERT_EQ(trace["events"].size(), 1U);
  EXPECT_EQ(trace["events"][0]["coordinateCandidates"].size(), 2U);
  EXPECT_EQ(trace["coordinateCandidateCount"], 2U);
  EXPECT_EQ(ORNWarningTraceCounters()["coordinateCandidates"], 2U);
  // The whole trace is searched as text, so a raw value fails the test wherever it turns up, not
  // only in the alert. From here on this variable hides the text() builder.
  const std::string text = trace.dump();
  for (const char* value : {"21.030303", "105.850505", "21.0717171", "0912345678"}) {
    EXPECT_EQ(text.find(value), std::string::npos) << value;
  }
}

// A digest of a withheld value would be a pseudonym that a dictionary reverses: events, kinds and
// fingerprints are all worked out from what was kept.
TEST_F(KeysAndValues, KindsAndFingerprintsAreWorkedOutFromWhatIsKept) {
  // Both plates have ten characters, so both become the same marker. Plates of unequal length
  // would leave different alerts, and the single event expected below would no longer follow.
  for (const char* plate : {"51F-123.45", "30A-678.90"}) {
    advance(10);
    ORNWarningTracePayload("halvora/alerts", "update",
                           dictionary({{"alerts", array({dictionary({{"id", text(plate)}, {"type", text("camera")}})})}}).get());
  }
  const ordered_json trace = snapshot();
  EXPECT_EQ(trace["events"].size(), 1U) << "the second payload keeps the same, so it is not stored again";
  EXPECT_EQ(trace["warningKinds"].size(), 1U);
  const std::string text = trace.dump();
  for (const char* plate : {"51F-123.45", "30A-678.90"}) {
    EXPECT_EQ(text.find(plate), std::string::npos);
    // The digest of each plate is looked for as well, since a fingerprint taken before withholding
    // would show up here.
    EXPECT_EQ(text.find(ORNWarningTraceDigest(plate)), std::string::npos);
  }
}

}  // namespace
}  // namespace orn::warning::testing
