// The payload sanitizer: what survives of a payload (alert containers, short scalars of alert
// fields, host models read through their getters) and what never does (private keys, image data,
// links, anything beyond the depth, element and node limits).

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/model.h"
#include "platform/json/serialize.h"
#include "warning_fixture.h"

namespace orn::warning::testing {
namespace {

using Sanitizer = WarningTraceTest;

// The second argument of sanitized says whether the payload already counts as alert data. With
// true, id, distance and icon stay and label goes, since it is no alert field. With false, the
// same scalars at the top go too, and only the subtree under speedLimit is read as alert data,
// which is why unit stays in both results.
TEST_F(Sanitizer, AnAlertMethodKeepsAlertFieldsAnywhereElseOnlyBelowAlertSpeedOrContainerKeys) {
  const Id payload = dictionary({{"id", text("cam-17")},
                                 {"distance", number(250)},
                                 {"icon", text("camera_fixed")},
                                 {"label", text("Phố Huế")},
                                 {"speedLimit", dictionary({{"unit", text("km/h")}})}});
  EXPECT_EQ(sanitized(payload, ORNWarningTraceKindName("onSpeedCameraWarning")),
            (ordered_json{{"id", "cam-17"}, {"distance", 250.0}, {"icon", "camera_fixed"}, {"speedLimit", {{"unit", "km/h"}}}}));
  EXPECT_EQ(sanitized(payload, ORNWarningTraceKindName("update")), (ordered_json{{"speedLimit", {{"unit", "km/h"}}}}));
  // A key such as data is walked through but does not make its contents alert data, so the id
  // inside goes, and with nothing left the whole result is "<nothing>" rather than an empty
  // object.
  EXPECT_EQ(sanitized(dictionary({{"data", dictionary({{"id", text("x")}})}}), false), "<nothing>")
      << "a container outside an alert keeps only what is alert data";
}

// Containers on the way to an alert are kept as a path: data survives because alerts below it
// holds something. The lat and address inside the alert and the lat at the top are dropped, being
// private wherever they stand.
TEST_F(Sanitizer, TheAlertsExampleKeepsOnlyDistanceAndType) {
  const Id payload = dictionary({{"data", dictionary({{"alerts", array({dictionary({{"distance", number(120.5)},
                                                                                    {"type", text("camera")},
                                                                                    {"lat", number(21.0)},
                                                                                    {"address", text("12 Phố Huế")}})})}})},
                                 {"lat", number(21.0)}});
  ORNWarningTraceSanitizerState state;
  EXPECT_EQ(sanitized(payload, false, &state),
            (ordered_json{{"data", {{"alerts", ordered_json::array({{{"distance", 120.5}, {"type", "camera"}}})}}}}));
  // Reaching a non-empty alerts array is what sets priorityAlert. Dropping private keys is no
  // truncation, so truncated stays false although three fields were removed.
  EXPECT_TRUE(state.priorityAlert);
  EXPECT_FALSE(state.truncated);
}

// Inside an alert the 5000-character text is replaced by a small object with its length, so a
// reader learns that an image was there without getting its data. Outside an alert even that note
// is left out.
TEST_F(Sanitizer, ImageDataBecomesItsLengthInsideAnAlertAndIsDroppedOutside) {
  const Id image = text(std::string(5000, 'A'));
  EXPECT_EQ(sanitized(dictionary({{"alerts", array({dictionary({{"imageBase64Data", image}})})}}), false),
            (ordered_json{{"alerts", ordered_json::array({{{"imageBase64Data", {{"omitted", true}, {"characters", 5000}}}}})}}));
  EXPECT_EQ(sanitized(dictionary({{"imageBase64Data", image}}), false), "<nothing>");
}

struct ScalarCase {
  const char* name;
  // A function rather than an Id, so that the value is made inside the running test and not while
  // the parameter list is built. The lambdas below capture nothing, which lets them convert to
  // this pointer.
  Id (*value)();
  ordered_json kept;  // "<nothing>" when dropped
};

class AlertScalars : public WarningTraceTest, public ::testing::WithParamInterface<ScalarCase> {};

// The value is the sole field of an alert dictionary. When it is dropped nothing remains, so the
// whole result is "<nothing>"; the two branches therefore compare different shapes.
TEST_P(AlertScalars, KeptOnlyWhenShortPlainAndOfAnAlertField) {
  const ordered_json result = sanitized(dictionary({{"code", GetParam().value()}}), true);
  if (GetParam().kept == "<nothing>") {
    EXPECT_EQ(result, "<nothing>");
  } else {
    EXPECT_EQ(result, (ordered_json{{"code", GetParam().kept}}));
  }
}

// The text limit is inclusive: plainText(128) leaves a note of its length, while 129 characters
// leave nothing. Zero must stay although it is falsy, because 0 is a real code. Infinity has no
// JSON number and is dropped. A Data object is described by its class and a status, with
// descriptionInvoked false to record that its own description was not asked for.
INSTANTIATE_TEST_SUITE_P(
    Values, AlertScalars,
    ::testing::Values(ScalarCase{"Text128", [] { return text(plainText(128)); }, {{"omitted", true}, {"characters", 128}}},
                      ScalarCase{"Text129", [] { return text(plainText(129)); }, "<nothing>"},
                      ScalarCase{"Link", [] { return text("https://maps.example/x"); }, "<nothing>"},
                      ScalarCase{"Boolean", [] { return boolean(false); }, "<nothing>"},
                      ScalarCase{"Zero", [] { return integer(0); }, 0},
                      ScalarCase{"Infinite", [] { return number(std::numeric_limits<double>::infinity()); }, "<nothing>"},
                      ScalarCase{"Null", [] { return null(); }, "<nothing>"},
                      ScalarCase{"Data",
                                 [] { return Id(runtime::make<foundation::Data>(std::string_view("\x89PNG"))); },
                                 {{"class", "NSData"},
                                  {"readStatus", "object-fields-not-readable"},
                                  {"summary", "NSData: object-fields-not-readable"},
                                  {"descriptionInvoked", false}}}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

TEST_F(Sanitizer, ArraysKeep24ElementsAndTheDepthStopsAtSeven) {
  // By the node counting used further below, 24 one-field elements take 3 + 24 * 3 = 75 nodes, far
  // from 256, so it is the element limit that cuts this array.
  std::vector<Id> thirty(30, dictionary({{"id", integer(1)}}));
  ORNWarningTraceSanitizerState state;
  const ordered_json kept = sanitized(dictionary({{"alerts", array(thirty)}}), false, &state);
  EXPECT_EQ(kept["alerts"].size(), 24U);
  EXPECT_TRUE(state.truncated);

  Id deep = dictionary({{"id", text("deepest")}});
  // The nine wrappers stand at depths 0 to 8 and the innermost dictionary at depth 9. The one at
  // depth 8 is refused, so its parent at depth 7 reports an unreadable container and "deepest" is
  // never reached.
  for (int level = 0; level < 9; ++level) deep = dictionary({{"alerts", deep}});
  ORNWarningTraceSanitizerState deepState;
  const std::string text = sanitized(deep, false, &deepState).dump();
  EXPECT_TRUE(deepState.truncated);
  EXPECT_EQ(text.find("deepest"), std::string::npos) << text;
  EXPECT_NE(text.find("null-or-unreadable-alert-container"), std::string::npos) << text;
}

TEST_F(Sanitizer, AtMost256NodesAreVisited) {
  std::vector<Id> many;
  for (int index = 0; index < 24; ++index) {
    // Ten alert fields per element, each counting one node for its key and one for its value: with
    // the dictionary itself that makes 21. A new field here would change the expected counts
    // below.
    many.push_back(dictionary({{"id", integer(index)}, {"type", text("t")}, {"code", integer(1)}, {"kind", text("k")},
                               {"unit", text("m")}, {"icon", text("i")}, {"heading", integer(2)}, {"bearing", integer(3)},
                               {"category", text("c")}, {"signtype", text("s")}}));
  }
  ORNWarningTraceSanitizerState state;
  const ordered_json kept = sanitized(dictionary({{"alerts", array(many)}}), false, &state);
  // The top, its key and the array, then 21 per element: the thirteenth element is cut at its
  // first key, the 257th node, and no further element is visited.
  EXPECT_TRUE(state.truncated);
  // The sum is 3 + 12 * 21 = 255, then 256 for the thirteenth dictionary and 257 for its first
  // key. The refused node is counted too, so the counter ends one above the limit.
  EXPECT_EQ(state.nodes, 257U);
  EXPECT_EQ(kept["alerts"].size(), 13U);
  // The cut element keeps its place in the array with a status, since none of its fields had been
  // read.
  EXPECT_EQ(kept["alerts"][12], (ordered_json{{"readStatus", "unreadable-alert-element"}}));
}

TEST_F(Sanitizer, ValuesRefusedForDepthCountAsNodes) {
  // Seven nested arrays under "alerts" reach depth 7; the three elements of the deepest are at
  // depth 8, refused, and counted.
  Id nested = array({integer(1), integer(2), integer(3)});
  // Starts at 1 because nested is already one array: six more wrappings make seven.
  for (int level = 1; level < 7; ++level) nested = array({nested});
  ORNWarningTraceSanitizerState state;
  sanitized(dictionary({{"alerts", nested}}), false, &state);
  EXPECT_TRUE(state.truncated);
  EXPECT_EQ(state.nodes, 1U + 1U + 7U + 3U) << "the top, its key, seven arrays and three refused elements";
}

TEST_F(Sanitizer, EmptyAndNullAlertContainers) {
  ORNWarningTraceSanitizerState state;
  // A null and an empty dictionary under an alert key give the same status object, while an empty
  // array stays an empty array. A reader can thus tell "no alerts" in a list from a container that
  // gave no fields.
  EXPECT_EQ(sanitized(dictionary({{"alerts", null()}, {"warnings", dictionary({})}, {"upcomingAlerts", array({})}}), false,
                      &state),
            (ordered_json{{"alerts", {{"readStatus", "null-or-unreadable-alert-container"}}},
                          {"warnings", {{"readStatus", "null-or-unreadable-alert-container"}}},
                          {"upcomingAlerts", ordered_json::array()}}));
  EXPECT_FALSE(state.priorityAlert) << "empty containers carry no alerts";
  // A bare text has no field name to be checked against, so as an array element it is replaced by
  // a status and its words are not kept.
  EXPECT_EQ(sanitized(dictionary({{"alerts", array({text("not a field")})}}), false),
            (ordered_json{{"alerts", ordered_json::array({{{"readStatus", "unreadable-alert-element"}}})}}));
}

// The same model stands in two sibling arrays, not inside itself. It is still reported as a cycle
// the second time, so the memory of models already read covers the whole payload and not just the
// current path.
TEST_F(Sanitizer, ModelsAreReadOnceAndAgainAreACycle) {
  const Id sign = model("Runner.RoadSignAlertModel", {{"distance", number(300)}, {"type", text("no-entry")},
                                                       {"imageBase64Data", text("iVBORw0KGgo=")}});
  ORNWarningTraceSanitizerState state;
  const ordered_json kept = sanitized(dictionary({{"upcomingAlerts", array({sign})}, {"stickyAlerts", array({sign})}}),
                                      false, &state);
  const ordered_json& read = kept["upcomingAlerts"][0];
  EXPECT_EQ(read["class"], "Runner.RoadSignAlertModel");
  // ordered_json compares objects with their key order, so this also fixes the order of the
  // fields, which differs from the order in which the model was given them.
  EXPECT_EQ(read["fields"], (ordered_json{{"distance", 300.0},
                                          {"imageBase64Data", {{"omitted", true}, {"characters", 12}}},
                                          {"type", "no-entry"}}));
  EXPECT_EQ(read["fieldReads"]["distance"]["status"], "read");
  EXPECT_EQ(read["readStatus"], "checked-model-getters");
  EXPECT_EQ(read["descriptionInvoked"], false);
  EXPECT_EQ(kept["stickyAlerts"][0]["readStatus"], "model-cycle");
  // Refusing the repeated model counts as truncation, because the second place shows less than the
  // payload held.
  EXPECT_TRUE(state.truncated);
  EXPECT_TRUE(state.priorityAlert) << "an alert model with fields";
}

// One object gets two statuses depending on the key above it: below data its class is checked and
// found unknown, below alerts its fields are reported as not readable.
TEST_F(Sanitizer, ForeignObjectsAreSummarisedByClassOnly) {
  const Id foreign = runtime::make<runtime::Object>(modelClass("HVLocationEngine.Position"));
  EXPECT_EQ(sanitized(dictionary({{"data", foreign}}), false)["data"]["readStatus"], "unknown-model-class");
  EXPECT_EQ(sanitized(dictionary({{"alerts", foreign}}), false)["alerts"]["readStatus"], "object-fields-not-readable");
}

struct KeyCase {
  const char* key;
  bool sensitive;
};

// Stands on the plain gtest base and not on the trace fixture, since the check depends on the
// key's text alone.
class SensitiveKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SensitiveKeys, AreRecognisedInAnySpelling) { EXPECT_EQ(ORNWarningTraceSensitiveKey(GetParam().key), GetParam().sensitive); }

INSTANTIATE_TEST_SUITE_P(
    Keys, SensitiveKeys,
    ::testing::Values(KeyCase{"accessToken", true}, KeyCase{"TOKEN", true}, KeyCase{"Pass\u00ADword", true},
                      KeyCase{"\uFF30\uFF21\uFF33\uFF33\uFF37\uFF2F\uFF32\uFF24", true},  // full-width
                      KeyCase{"Pa\u00DFword", true}, KeyCase{"Address", true}, KeyCase{"homeAddr\u200Bess", true},
                      KeyCase{"userLocation", true}, KeyCase{"Lat", true}, KeyCase{"X", true},
                      KeyCase{"e\u0301mail", true}, KeyCase{"\u00C9MAIL", true}, KeyCase{"P\u00E4ss\u00ADword", true},
                      KeyCase{"latency", false}, KeyCase{"type", false}, KeyCase{"distance", false},
                      KeyCase{"xy", false}),
    [](const auto& parameter) { return "case" + std::to_string(parameter.index); });

TEST(WarningTraceWords, AlertWordsAndTheCut) {
  EXPECT_TRUE(ORNWarningTraceKindName("onSpeedCameraWarning"));
  EXPECT_TRUE(ORNWarningTraceKindName("TrafficSignsUpdated"));
  EXPECT_TRUE(ORNWarningTraceKindName("Signs"));
  // Sign words count when they begin a word of the name, as in TrafficSignsUpdated; "designs"
  // contains the letters but not the word.
  EXPECT_FALSE(ORNWarningTraceKindName("designs"));
  EXPECT_EQ(ORNTruncate96(std::string(100, 'a')), std::string(96, 'a'));
  // Counted as one character the emoji would be the 96th and would fit. It takes more than one
  // unit of the cut, so it is left out whole and 95 letters remain.
  EXPECT_EQ(ORNTruncate96(std::string(95, 'a') + "\U0001F6A7"), std::string(95, 'a')) << "no half emoji";
}

TEST(WarningTraceTransforms, CompactKeepsDescriptiveKeysFirstAndIdentityIgnoresVaryingFields) {
  ordered_json twenty = ordered_json::object();
  for (int index = 0; index < 18; ++index) twenty["k" + std::to_string(index)] = index;
  twenty["class"] = "Runner.SpeedAlertModel";
  twenty["distance"] = 120;
  // Of twenty keys twelve stay: distance and class move to the front although they were added
  // last, then k0 to k9 in insertion order. Sorted order would have put k10 before k2.
  const ordered_json compact = ORNWarningTraceCompact(twenty, 0);
  ASSERT_EQ(compact.size(), 12U);
  EXPECT_EQ(compact.begin().key(), "distance");
  EXPECT_EQ(std::next(compact.begin()).key(), "class");
  EXPECT_TRUE(compact.contains("k9"));
  EXPECT_FALSE(compact.contains("k10"));
  EXPECT_EQ(ORNWarningTraceCompact(ordered_json::array({1, 2, 3, 4, 5}), 0), ordered_json::array({1, 2, 3, 4}));
  // The second argument is the depth already reached; at 6 the value is replaced by a marker,
  // however small it is.
  EXPECT_EQ(ORNWarningTraceCompact(ordered_json::array({1}), 6), (ordered_json{{"truncated", true}}));

  // Distance, in another case, and heading vary while the same alert comes nearer, and fieldReads
  // tells how it was read. None of them may enter the identity, or one camera would become a new
  // kind with every update.
  const ordered_json near = {{"type", "camera"}, {"Distance", 300}, {"heading", 90}, {"fieldReads", {{"a", 1}}}};
  const ordered_json far = {{"type", "camera"}, {"Distance", 120}, {"heading", 95}};
  EXPECT_EQ(ORNWarningTraceIdentity(near, 0), ORNWarningTraceIdentity(far, 0));
  EXPECT_NE(ORNWarningTraceIdentity(near, 0), ORNWarningTraceIdentity(ordered_json{{"type", "sign"}}, 0));
  // The published SHA-256 test value for "abc", in lower-case hex.
  EXPECT_EQ(ORNWarningTraceDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The store names kinds by the identity's text written straight from the alerts; it must be the
// sorted text of the identity itself.
TEST(WarningTraceTransforms, TheIdentityTextIsTheSortedTextOfTheIdentity) {
  ordered_json deep = {{"type", "camera"}, {"distance", 1}};
  // Arrays and objects alternate for eleven levels, and each object has z before a, so the text
  // matches only if keys are sorted at every level that is written.
  for (int level = 0; level < 11; ++level) deep = level % 2 == 0 ? ordered_json::array({deep, level}) : ordered_json{{"z", deep}, {"a", level}};
  ordered_json thirty = ordered_json::array();
  for (int index = 0; index < 30; ++index) thirty.push_back({{"id", index}, {"Heading", index}, {"SPEED", 50}});
  // Edge values where two writers could part: empty and scalar roots, long arrays, quotes and
  // control characters, broken UTF-8 in a key and in a value, negative zero and the largest
  // unsigned integer.
  const ordered_json alerts[] = {
      ordered_json::object(),
      "plain text",
      120.5,
      deep,
      thirty,
      {{"upcomingAlerts", thirty}, {"stickyAlerts", ordered_json::array()}, {"readStatus", "ok"}},
      {{"class", "Runner.CameraAlert"}, {"fields", {{"distanceText", "300 m"}, {"distanceUnit", "m"}, {"DistanceMeters", 3}}},
       {"fieldReads", {{"distance", "read"}}}, {"bearing", 4}, {"currentSpeed", 7}, {"distanceInMeters", 8}},
      {{"t\xC3\xA9l\"\\", "C\xC3\xB2n 300 m\n"}, {"bad\xFF", std::string("a\xC3")}, {"\xC3\x89", -0.0},
       {"n", std::numeric_limits<std::uint64_t>::max()}},
  };
  for (const ordered_json& value : alerts) {
    EXPECT_EQ(identityText(value), orn::json::dumpSorted(ORNWarningTraceIdentity(value, 0))) << orn::json::dumpCompact(value);
  }
}

}  // namespace
}  // namespace orn::warning::testing
