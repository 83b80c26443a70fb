// Private data under allowed names: keys made of data never reach the report, and kept alert
// values that look like positions, contact details or image data are withheld with their length.

#include <cstdint>
#include <string>

#include "warning/warning_trace_lookalikes.h"
#include "warning_fixture.h"

namespace orn::warning::testing {
namespace {

struct NameCase {
  const char* key;
  bool fieldName;
};

class FieldNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FieldNames, AreAsciiWordsWithoutLongDigitRuns) { EXPECT_EQ(isFieldName(GetParam().key), GetParam().fieldName); }

// A name starts with a letter or underscore, and digit runs stop at three: "a1b22c333" passes with
// runs of 1, 2 and 3, while "code1234" fails. The escaped keys hold full-width letters and a
// zero-width space, which look like ordinary text but are not ASCII. Tests are named by index
// because many keys contain characters a test name may not have.
INSTANTIATE_TEST_SUITE_P(
    Keys, FieldNames,
    ::testing::Values(
        // Words of the sanitizer's lists, and ordinary field names.
        NameCase{"alerts", true}, NameCase{"upcomingAlerts", true}, NameCase{"imagebase64data", true},
        NameCase{"imageBase64Data", true}, NameCase{"distanceInMeters", true}, NameCase{"signs", true},
        NameCase{"speed_limit", true}, NameCase{"sign-code", true}, NameCase{"image.id", true}, NameCase{"_id", true},
        NameCase{"v123", true}, NameCase{"a1b22c333", true},
        // Data in the place of a name.
        NameCase{"", false}, NameCase{"0912345678", false}, NameCase{"Nguyen Van A 17 Pho Hue", false},
        NameCase{"21.028511,105.854167", false}, NameCase{"someone@example.com", false}, NameCase{"code1234", false},
        NameCase{"1abc", false}, NameCase{"-alerts", false}, NameCase{".alerts", false}, NameCase{"Phố", false},
        NameCase{"\uFF2C\uFF21\uFF34", false}, NameCase{"alert\u200B", false}, NameCase{"a/b", false}),
    [](const auto& parameter) { return "case" + std::to_string(parameter.index); });

// The length limit is inclusive, and the 97-character key fails on length alone because its
// characters are all allowed.
TEST(FieldNames, AreAtMost96Characters) {
  EXPECT_TRUE(isFieldName(std::string(96, 'a')));
  EXPECT_FALSE(isFieldName(std::string(97, 'a')));
}

// singlePrecision says that the value was a float before it was widened to double, so its digits
// must be judged as a float's.
struct NumberCase {
  double value;
  bool singlePrecision;
  Lookalike lookalike;
};

class NumberLookalikes : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberLookalikes, HaveCoordinatePrecision) {
  EXPECT_EQ(lookalikeOfNumber(GetParam().value, GetParam().singlePrecision), GetParam().lookalike) << GetParam().value;
}

// A number looks like a coordinate when it has at least five decimals and lies within 180 either
// way. So 21.0285 passes as ordinary with four decimals, and 180.00001 because it is out of range.
// Widened to double, 33.3f would show many decimals, which is why the float flag matters.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberLookalikes,
    ::testing::Values(NumberCase{21.0717171, false, Lookalike::Coordinate},
                      NumberCase{105.8717171, false, Lookalike::Coordinate},
                      NumberCase{-33.86785, false, Lookalike::Coordinate}, NumberCase{179.99999, false, Lookalike::Coordinate},
                      NumberCase{0.00001, false, Lookalike::Coordinate},  // written 1e-05
                      NumberCase{21.071717f, true, Lookalike::Coordinate},
                      NumberCase{553.5, false, Lookalike::None}, NumberCase{80, false, Lookalike::None},
                      NumberCase{21.0285, false, Lookalike::None}, NumberCase{180.00001, false, Lookalike::None},
                      NumberCase{1234.56789, false, Lookalike::None},
                      NumberCase{33.3f, true, Lookalike::None}),  // not 33.29999923706055
    [](const auto& parameter) { return "case" + std::to_string(parameter.index); });

struct TextCase {
  const char* text;
  Lookalike lookalike;
};

class TextLookalikes : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextLookalikes, AreRecognised) { EXPECT_EQ(lookalikeOfText(GetParam().text), GetParam().lookalike) << GetParam().text; }

// Text keeps its trailing zeros, so "21.03030" has five decimals here although the same number
// would have four. Phone numbers are found through spaces, brackets and hyphens, and an address
// needs a dot in its domain, so "user@localhost" stays. Image data is recognised by a data:
// prefix, whatever its case and after a leading space, or as a long run of base64 characters
// without one.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextLookalikes,
    ::testing::Values(
        TextCase{"21.030303,105.850505", Lookalike::Coordinate}, TextCase{"pos 21.03030", Lookalike::Coordinate},
        TextCase{"-33.868650 151.209296", Lookalike::Coordinate}, TextCase{"someone@example.com", Lookalike::Contact},
        TextCase{"mail: tai.xe@halvora.vn.", Lookalike::Contact}, TextCase{"0912345678", Lookalike::Contact},
        TextCase{"+84 912 345 678", Lookalike::Contact}, TextCase{"(024) 3826-1234", Lookalike::Contact},
        TextCase{"data:image/png;base64,iVBOR", Lookalike::ImageData},
        TextCase{" DATA:image/gif;base64,R0lG", Lookalike::ImageData},
        TextCase{"iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAABHNCSVQICAgIfAhkiAAAAAlwSFlzAAALEgAAAr", Lookalike::ImageData},
        // Ordinary ids, codes, icons and distances.
        TextCase{"a77785", Lookalike::None}, TextCase{"ic_camera", Lookalike::None}, TextCase{"P.125", Lookalike::None},
        TextCase{"camera_fixed", Lookalike::None}, TextCase{"350 m", Lookalike::None}, TextCase{"553.5", Lookalike::None},
        TextCase{"v2.1.3", Lookalike::None}, TextCase{"user@localhost", Lookalike::None},
        TextCase{"/var/mobile/Containers/Data/cam.png", Lookalike::None},
        TextCase{"12.5 km", Lookalike::None}, TextCase{"Còn 300 m", Lookalike::None}),
    [](const auto& parameter) { return "case" + std::to_string(parameter.index); });

using KeysAndValues = WarningTraceTest;

// The keys of a delivered report's shape and alerts that carried data.
TEST_F(KeysAndValues, KeysMadeOfDataAreLeftOutWithTheirValues) {
  // Bad keys are placed at the top level and inside the alerts. The second one even ends in the
  // word "alerts" and holds a proper alert array, yet it must go with its contents because the key
  // as a whole is not a field name.
  const Id payload = dictionary({{"0912345678", text("x")},
                                 {"Nguyen Van A 17 alerts", array({dictionary({{"id", integer(1)}})})},
                                 {"alerts", dictionary({{"21.028511,105.854167", dictionary({{"type", text("camera")}})},
                                                        {"someone@example.com", dictionary({{"id", integer(7)}})},
                                                        {"camera", dictionary({{"type", text("fixed")}})}})}});
  ORNWarningTracePayload("halvora/alerts", "update", payload.get());
  const ordered_json stored = events();
  ASSERT_EQ(stored.size(), 1U);
  // The shape lists top-level names, so "camera" one level down does not appear in it.
  EXPECT_EQ(stored[0]["shape"], ordered_json::array({"alerts"}));
  // Dropping a key does not drop its neighbours: "camera" keeps its value although the two entries
  // before it were removed.
  EXPECT_EQ(stored[0]["alerts"], (ordered_json{{"alerts", {{"camera", {{"type", "fixed"}}}}}}));
}

// Three payloads test the shape: a dictionary with too many keys, an array of dictionaries, and
// plain text, which has no field names and gives an empty shape.
TEST_F(KeysAndValues, ShapeTakesSixteenFieldNamesOfTheFirstElementSorted) {
  std::vector<foundation::Dictionary::Entry> entries;
  // Keys run downwards from k20 to k1, so that the order of enumeration differs from the sorted
  // order and the test can tell which of them picks the sixteen.
  for (int index = 20; index > 0; --index) entries.emplace_back(text("k" + std::to_string(index)), integer(index));
  // Just "zeta" and "alpha" may remain. The phone number and the 97-character key are not field
  // names, and "Latitude" and "x" are left out although they are plain ASCII words.
  std::vector<foundation::Dictionary::Entry> mixed = {{text("zeta"), integer(1)},       {text("Latitude"), integer(2)},
                                                      {text("+84 912 345 678"), integer(3)}, {text("alpha"), integer(4)},
                                                      {text(std::string(97, 'q')), integer(5)}, {text("x"), integer(6)}};
  const Id many = runtime::make<foundation::Dictionary>(std::move(entries));
  const Id first = runtime::make<foundation::Dictionary>(std::move(mixed));
  ORNWarningTracePayload("shape/many", "update", many.get());
  // "omega" sits in the second element and must not show up, because the shape comes from the
  // first.
  ORNWarningTracePayload("shape/array", "update", array({first, dictionary({{"omega", integer(1)}})}).get());
  ORNWarningTracePayload("shape/text", "update", text("alerts").get());
  const ordered_json stored = events();
  ASSERT_EQ(stored.size(), 3U);
  ordered_json sixteen = ordered_json::array();
  // Collects k20 down to k5, which is sixteen names; k4 to k1 come too late in the enumeration.
  for (int index = 20; index > 4; --index) sixteen.push_back("k" + std::to_string(index));
  // Sorting is by text and not by number, so "k10" comes before "k5". JSON arrays compare in
  // order, so the expected list needs the same sorting.
  std::sort(sixteen.begin(), sixteen.end());
  EXPECT_EQ(stored[0]["shape"], sixteen) << "the first sixteen in enumeration order, then sorted";
  EXPECT_EQ(stored[1]["shape"], ordered_json::array({"alpha", "zeta"}));
  EXPECT_EQ(stored[2]["shape"], ordered_json::array());
}

// The values of a delivered report that carried data under allowed alert fields.
TEST_F(KeysAndValues, LookalikesUnderAlertFieldsAreWithheldWithTheirLength) {
  const std::string image = "iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAABHNCSVQICAgIfAhkiAAAAAlwSFlzAAALEgAAAr";
  // The first seven fields are allowed alert fields holding a position, contact detail or image
  // data. The last four hold ordinary values and must come through unchanged, which shows that
  // withholding goes by value and not by field.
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
  const auto withheld = [](std::size_t characters) { return ordered_json{{"omitted", true}, {"characters", characters}}; };
  EXPECT_EQ(sanitized(dictionary({{"alerts", array({alert})}}), false, &state),
            (ordered_json{{"alerts", ordered_json::array({{{"id", withheld(20)},
                                                           {"code", withheld(19)},
                                                           {"direction", withheld(10)},
                                                           {"heading", ordered_json::array({withheld(10), withheld(11)})},
                                                           {"bearing", withheld(10)},
                                                           {"icon", withheld(image.size())},
                                                           {"imageId", withheld(26)},
                                                           {"type", "a77785"},
                                                           {"iconName", "ic_camera"},
                                                           {"distance", 553.5},
                                                           {"speedLimit", 80}}})}}));
  // Coordinates alone are recorded here, in the order met; the contact details and image data
  // above are withheld without an entry. Array elements are listed under the name of the field
  // that holds them, so "heading" appears twice.
  EXPECT_EQ(state.coordinateCandidates,
            (ordered_json::array({{{"field", "id"}, {"characters", 20}},
                                  {{"field", "heading"}, {"characters", 10}},
                                  {{"field", "heading"}, {"characters", 11}},
                                  {{"field", "bearing"}, {"characters", 10}}})));
}

// Runs the same rules through the whole trace, from payload to snapshot, instead of calling the
// sanitizer directly.
TEST_F(KeysAndValues, WithheldCoordinatesAreCountedByTheStore) {
  const Id payload = dictionary({{"alerts", array({dictionary({{"id", text("21.030303,105.850505")},
                                                               {"bearing", number(21.0717171)},
                                                               {"code", text("0912345678")}})})}});
  ORNWarningTracePayload("halvora/alerts", "update", payload.get());
  const ordered_json trace = snapshot();
  ASSERT_EQ(trace["events"].size(), 1U);
  // The pair in "id" is one text value and so one candidate, and "bearing" is the second. The
  // phone number in "code" is withheld but does not count as a coordinate.
  EXPECT_EQ(trace["events"][0]["coordinateCandidates"].size(), 2U);
  EXPECT_EQ(trace["coordinateCandidateCount"], 2U);
  // The separate counters must agree with the total in the snapshot.
  EXPECT_EQ(ORNWarningTraceCounters()["coordinateCandidates"], 2U);
  // Searching the whole snapshot as text finds a leaked value wherever it sits, not just in the
  // alert fields. From here on this variable hides the text() helper.
  const std::string text = trace.dump();
  for (const char* value : {"21.030303", "105.850505", "21.0717171", "0912345678"}) {
    EXPECT_EQ(text.find(value), std::string::npos) << value;
  }
}

}  // namespace
}  // namespace orn::warning::testing
