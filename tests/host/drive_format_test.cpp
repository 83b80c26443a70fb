// Drive files: what the Runner accepts, and the clear refusal of everything else.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "drive/channel_payload.h"
#include "drive/drive.h"

namespace orn::host {
namespace {

// Exercises the reading of drive files: JSON text goes through parseDrive and comes back as a
// Drive, or as an InvalidDrive whose message says what is wrong. Accepted drives are compared with
// Drive values built by hand, among them one sent through writeDrive and back; the payload helpers
// are called directly on small JSON values. Refused texts sit in a table, and one parameterised
// test runs over its rows. This helper wraps a comma-separated run of step objects in the format
// and clock keys. Both arguments are pasted in unescaped, so a caller can break the JSON or the
// values on purpose.
std::string driveWithSteps(const std::string& steps, const std::string& clock = "virtual") {
  return R"({"format": "orrindel-drive/1", "clock": ")" + clock + R"(", "steps": [)" + steps + "]}";
}

// Builds a drive that is faulty, if at all, only in its length. Every step sits at time 0, which
// the order rule allows because it refuses a time earlier than the one before and not an equal
// one. With kMostSteps + 1 steps, the count is therefore the sole reason for a refusal.
std::string manySteps(std::size_t count) {
  std::string steps;
  // The comma goes before each step but the first, since JSON allows no trailing comma: a count of
  // 2 gives step, comma, step, and a count of 0 leaves the list empty. The std::string around the
  // step is needed because two C strings cannot be joined with +.
  for (std::size_t index = 0; index < count; ++index) steps += (index ? "," : "") + std::string(R"({"at": 0, "host": "become-active"})");
  return driveWithSteps(steps);
}

// The steps are listed in time order, with ties such as the two at 10, because the drive must pass
// the parser's order rule on its way back. Fields are filled by position, so a new or moved member
// of an action has to be followed here. Where a field has a default, a value that differs from it
// proves more: if the writer lost the 24 of StartPreviewFrames, the parser would put 30 there and
// the comparison would fail. A new kind of action needs a step here too, or its writing goes
// unchecked by this test.
TEST(DriveFormatTest, EveryKindOfStepReadsBackAsWritten) {
  const Drive drive{DriveClock::Virtual,
                    {
                        {0, BecomeActive{}},
                        {1.5, ResignActive{}},
                        {2, EnterBackground{}},
                        {3, SetProtectedData{false}},
                        {4, SleepDevice{60}},
                        {10, StartFrames{30}},
                        {10, StartPreviewFrames{24}},
                        {12, StartPictureInPicture{}},
                        {20, ChangeFrameRate{12.5}},
                        {20, PushFrameBurst{90, 1}},
                        {20, PushFrameBurst{400, 4}},
                        {21, SetNetwork{false}},
                        {22, SetNetwork{true}},
                        {22, TurnHostile{}},
                        {30, ReplaceLayer{}},
                        {40, ReplaceManager{}},
                        {50, StopPictureInPicture{}},
                        {50, StopFrames{}},
                        {50, StopPreviewFrames{}},
                        {50.5, SendOnChannel{"halvora/navigation", "updateAlerts", true, false,
                                           nlohmann::ordered_json::parse(R"({"alerts": [{"$model": "Runner.CameraWarning",
                                               "fields": {"distance": 250.5, "icon": {"$bytes": "iVBORw0KGgo="}}}],
                                               "speeds": {"$int32": [50, -60]}})"),
                                           SendOnChannel::Repeat{2.5, 60}, std::nullopt}},
                        {50.5, SendOnChannel{"flood/{n}", std::nullopt, false, true,
                                             nlohmann::ordered_json::parse(R"({"type": "kind-{n}"})"), std::nullopt, 1000}},
                        {50.5, SetChannelHandler{"halvora/navigation", false}},
                        {51, LockPhone{}},
                        {52, UnlockPhone{}},
                        {53, LockPhone{2.5}},
                        {56, UnlockPhone{}},
                        {57, BlankScreen{}},
                        {58, WakeScreen{}},
                        {59, BlankScreen{3}},
                        {60, StartLocation{21.003117, 105.820503, 12.5, 45, 2, 3, true, false}},
                        {60, StartLocation{-33.9, 151.2, 0, 0, 1, 1, std::nullopt, std::nullopt}},
                        {61, ChangeLocationDelegate{ChangeLocationDelegate::Delegate::Subclass}},
                        {61, ChangeLocationDelegate{ChangeLocationDelegate::Delegate::Released}},
                        {61, ChangeLocationDelegate{ChangeLocationDelegate::Delegate::Engine}},
                        {62, StopLocation{}},
                        {62, SetDisplaySleep{SetDisplaySleep::Target::Application, true}},
                        {62, SetDisplaySleep{SetDisplaySleep::Target::Player, false}},
                        {62, SetDisplaySleep{SetDisplaySleep::Target::Layer, true}},
                        {63, MakeImages{{"ic_camera", "biển báo 60"}, MakeImages::Source::Asset, 2, std::nullopt}},
                        {63, MakeImages{{"poi_{n}"}, MakeImages::Source::BundleAsset, 200, 20}},
                        {63, MakeImages{{"icons/ic_camera@2x.png"}, MakeImages::Source::File, 3, std::nullopt}},
                        {63, SendOnChannel{"halvora/raw", std::nullopt, false, false,
                                           nlohmann::ordered_json::parse(R"({"$raw": "CP/6/wAA", "size": 65537})"),
                                           std::nullopt, std::nullopt}},
                        {63.5, ShowWarningView{"camera", 1, {{"350 m", "Camera phạt nguội"}, {"ic_camera"}},
                                               MakeImages::Source::Asset, std::nullopt, std::nullopt, kFadedPartAlpha, 0,
                                               true, false, 0, false}},
                        {63.5, ShowWarningView{"crowd", 10, {{"3 mi"}, {"icons/ic_camera@2x.png"}}, MakeImages::Source::File,
                                               WarningViewContent{{"90 m"}, {}}, WarningViewContent{{}, {"icons/sign_60@2x.png"}},
                                               0.02, 100, false, true, 60, true}},
                        {63.5, ShowWarningView{"empty-parts", 1, {}, MakeImages::Source::Asset, WarningViewContent{},
                                               WarningViewContent{}, kFadedPartAlpha, 0, true, false, 0, false}},
                        {63.5, UpdateWarningView{"camera", std::vector<std::string>{"325 m"}, std::vector<std::string>{"sign_60"},
                                                 MakeImages::Source::BundleAsset, false, true, 0}},
                        {63.5, UpdateWarningView{"camera", std::vector<std::string>{}, std::nullopt, MakeImages::Source::Asset,
                                                 std::nullopt, std::nullopt, std::nullopt}},
                        {63.5, HideWarningView{"camera"}},
                        {64, TapButton{{"HV TEST"}}},
                        {64, TapButton{{"HV TEST", "GỬI LẠI"}}},
                        {64, ExpectAlert{"Thu dữ liệu Halvora", "Bấm…\n\nChưa có báo cáo chờ gửi.", std::nullopt,
                                         std::vector<std::string>{"Dừng và gửi ngay", "Đóng"}}},
                        {64, ExpectAlert{std::nullopt, std::nullopt, "Bấm", std::nullopt}},
                        {65, ChooseAlertAction{"Đóng"}},
                        {70, WaitForButton{{"HV TEST"}, 300}},
                    }};

  // The comparison is between Drive values and not texts, so the writer may choose its own spacing
  // and spelling of numbers. Text that the parser refuses makes it throw InvalidDrive, which ends
  // the test as a failure. Agreement between writer and parser doesn't by itself fix the names of
  // the keys; the tests with hand-written JSON do that. Payloads are ordered_json, whose objects
  // compare as sequences, so their keys must also come back in the same order.
  EXPECT_EQ(parseDrive(writeDrive(drive)), drive);
}

// The default pace has to be filled in while parsing, since the action holds a plain number and
// can't tell later that the step was silent. A frames-rate step gets no such default: the table
// below has one without "fps" refused.
TEST(DriveFormatTest, FramesComeThirtyPerSecondUnlessTheStepSaysOtherwise) {
  const Drive drive = parseDrive(driveWithSteps(R"({"at": 0, "host": "frames-start"},
                                                  {"at": 0, "host": "preview-frames-start"},
                                                  {"at": 0, "host": "frames-start", "fps": 60})"));
  // The expected value is wrapped in Action because a variant compares only with another variant.
  // The comparison covers the kind of action as well as its fields, so StartPreviewFrames{30}
  // would not pass for StartFrames{30}.
  EXPECT_EQ(drive.steps[0].action, Action(StartFrames{30}));
  EXPECT_EQ(drive.steps[1].action, Action(StartPreviewFrames{30}));
  // Shares its action name with the first step and differs only in "fps", which shows that a
  // written pace replaces the default of 30.
  EXPECT_EQ(drive.steps[2].action, Action(StartFrames{60}));
}

// Covers what a send with a cycle relies on: one payload is written once with marks, and each
// message gets its own number in their place. The sample puts marks in a key, twice in one text,
// and in a model's field inside a list, so the replacement has to walk the whole tree.
TEST(DriveFormatTest, NumberedSendsPutTheirNumberInEveryTextAndKey) {
  const auto payload = nlohmann::ordered_json::parse(R"({"kind-{n}": ["{n}/{n}", 7, {"$model": "Runner.CameraWarning",
      "fields": {"type": "camera {n}"}}], "plain": "no mark"})");
  // Finding a mark and replacing it must agree on where marks may stand. In this payload they
  // occur in a key and in nested texts, but not in the top-level value "plain".
  EXPECT_TRUE(payload::hasNumberMark(payload));
  // The payload is const, and the const operator[] of the JSON library requires the key to exist,
  // so "plain" must stay in the sample text.
  EXPECT_FALSE(payload::hasNumberMark(payload["plain"]));
  // Traced for 42: the key "kind-{n}" becomes "kind-42", "{n}/{n}" becomes "42/42" with both marks
  // replaced, and "camera {n}" becomes "camera 42". The number 7 and the text without a mark pass
  // through unchanged. Objects of ordered_json compare in key order, so a renamed key must also
  // keep its place before "plain".
  EXPECT_EQ(payload::numbered(payload, 42), nlohmann::ordered_json::parse(R"({"kind-42": ["42/42", 7, {"$model":
      "Runner.CameraWarning", "fields": {"type": "camera 42"}}], "plain": "no mark"})"));
  // The same replacement for a bare text, as a channel name needs it: the round-trip drive sends
  // on "flood/{n}" with a cycle of 1000. The number is written in plain decimal digits, without
  // padding or separators.
  EXPECT_EQ(payload::numberedText("flood/{n}", 1000), "flood/1000");
  // The mark is the full three characters. An opening brace and letter without the closing brace
  // are ordinary text and must neither be replaced nor read past the end.
  EXPECT_EQ(payload::numberedText("{n", 3), "{n");
}

// Steps that give only what they must. The names of an images step may be a list or a single text,
// and the parser turns both into a list, so code that runs the step has one form to handle.
TEST(DriveFormatTest, LocationAndImagesTakeTheirDefaultsWhenTheStepIsSilent) {
  const Drive drive = parseDrive(driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105.8]},
                                                  {"at": 0, "host": "images", "names": ["ic_camera", "sign_60"]},
                                                  {"at": 0, "host": "images", "names": "poi_{n}", "count": 300})"));
  // Whole numbers are accepted for coordinates, so 21 is read as a latitude like 21.0. The last
  // two members stay std::nullopt and do not become false: an absent key and a written false are
  // different instructions, and the round-trip drive carries both forms.
  EXPECT_EQ(drive.steps[0].action, Action(StartLocation{21, 105.8, 0, 0, 1, 1, std::nullopt, std::nullopt}));
  // Two names and no "count" give a count of 2. The source falls back to Asset, and with no "rate"
  // the last member stays empty.
  EXPECT_EQ(drive.steps[1].action,
            Action(MakeImages{{"ic_camera", "sign_60"}, MakeImages::Source::Asset, 2, std::nullopt}));
  // The single text becomes a list of one. Its mark "{n}" is still in place after parsing, so
  // numbering the names is left to whoever runs the step. The written count of 300 stands although
  // there is one name.
  EXPECT_EQ(drive.steps[2].action, Action(MakeImages{{"poi_{n}"}, MakeImages::Source::Asset, 300, std::nullopt}));
}

// Expected values start from default-constructed actions, so this test ties the parser's defaults
// to the defaults of the structs themselves. Setting just the members that the step mentions
// states that the parser touched nothing else.
TEST(DriveFormatTest, AWarningViewTakesItsDefaultsWhenTheStepIsSilent) {
  const Drive drive = parseDrive(driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "camera"},
      {"at": 0, "host": "warning-view-show", "view": "sign", "labels": "350\u00a0m", "icons": "sign_60",
       "fadedPart": {"labels": "1.25KM"}},
      {"at": 0, "host": "warning-view-update", "view": "sign", "layoutRate": 0})"));
  // With nothing but a name the step is accepted, so labels, icons and both extra parts are
  // optional. The name is the exception: the table below has a show step without "view" refused.
  ShowWarningView camera;
  camera.view = "camera";
  EXPECT_EQ(drive.steps[0].action, Action(camera));
  ShowWarningView sign;
  sign.view = "sign";
  // Here the literal is not raw, so the compiler itself encodes the no-break space, and the two
  // sides meet as the same bytes. The single texts of "labels" and "icons" each become a list of
  // one.
  sign.content = {{"350\u00a0m"}, {"sign_60"}};
  // A part that is mentioned exists even when incomplete: "labels" is filled and the icons stay an
  // empty list. An absent part would be std::nullopt, which is how the hidden part of this view
  // remains.
  sign.fadedPart = WarningViewContent{{"1.25KM"}, {}};
  EXPECT_EQ(drive.steps[1].action, Action(sign));
  // Pins the default to a number. The comparison above takes the alpha from the struct on both
  // sides, so it would still pass if the struct's default changed, and this line would not. It
  // also shows that a faded part without "alpha" gets the default.
  EXPECT_EQ(std::get<ShowWarningView>(drive.steps[1].action).fadedAlpha, 0.005);
  // In an update, an unset member means the step said nothing about it, so the expected value
  // names one change and leaves the rest unset.
  UpdateWarningView stop;
  stop.view = "sign";
  // A written 0 must survive as a value and not be taken for an absent key. The parser refuses an
  // update that changes nothing, so a rate of 0 also has to count as a change for this step to be
  // accepted.
  stop.layoutsPerSecond = 0;
  EXPECT_EQ(drive.steps[2].action, Action(stop));
}

// A raw message is its bytes, then zero bytes up to its size; it stands for no value of a payload.
TEST(DriveFormatTest, ARawMessageIsItsBytesZeroFilledToItsSize) {
  // Base64 carries three bytes in four characters, less one for each "=" at the end. This text has
  // eight characters and one "=", so it holds five bytes, and with no "size" the message is just
  // those five.
  const auto exact = nlohmann::ordered_json::parse(R"({"$raw": "DAIHAmE="})");
  // Four characters with one "=" hold two bytes, so a size of 5 leaves three to be filled. A size
  // below the length of the bytes is refused: the table has a text of 3 bytes with size 2.
  const auto sized = nlohmann::ordered_json::parse(R"({"$raw": "CP8=", "size": 5})");
  const auto empty = nlohmann::ordered_json::parse(R"({"$raw": ""})");
  EXPECT_TRUE(payload::isRaw(exact));
  // Bytes and raw messages are both written in base64 but play different parts: "$bytes" is a
  // value within a payload, while "$raw" replaces the whole payload. Confusing them would change
  // what is sent.
  EXPECT_FALSE(payload::isRaw(nlohmann::ordered_json::parse(R"({"$bytes": "AA=="})")));
  // The name must be a key of an object. A list that merely contains the text "$raw" is an
  // ordinary payload, so the check has to look at the type before it looks for the key.
  EXPECT_FALSE(payload::isRaw(nlohmann::ordered_json::parse(R"(["$raw"])")));
  // Lets the expected bytes be written as plain numbers. std::byte has no implicit conversion from
  // int, so each value is cast; values must lie from 0 to 255, or the cast would drop their upper
  // bits.
  const auto bytes = [](std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int value : values) out.push_back(static_cast<std::byte>(value));
    return out;
  };
  EXPECT_EQ(payload::rawBytes(exact), bytes({0x0C, 0x02, 0x07, 0x02, 0x61}));
  // The two decoded bytes come first and the three zeros after them, 2 + 3 = 5. Filling goes at
  // the end, so the start of the message keeps its meaning.
  EXPECT_EQ(payload::rawBytes(sized), bytes({0x08, 0xFF, 0, 0, 0}));
  EXPECT_TRUE(payload::rawBytes(empty).empty());
  // Eight characters without "=" hold six bytes, so 65531 of the 65537 are filling. The "size" key
  // lets a drive ask for a large message without carrying its full text.
  const auto large = nlohmann::ordered_json::parse(R"({"$raw": "CP/6/wAA", "size": 65537})");
  // An empty optional means that no problem was found; otherwise it would hold one. Depth and size
  // limits are passed in by the caller, and these are the named limits that come with the drive
  // code. The size of 65537 is well within the 1048576 that the table's messages give as the most.
  EXPECT_EQ(payload::problemWith(large, kDeepestPayload, kLargestRawMessage), std::nullopt);
  EXPECT_EQ(payload::rawBytes(large).size(), 65537U);
}

// The first text is written out in full because driveWithSteps puts in a "clock" key every time
// and so can't show what happens without one. It also shows that an empty list of steps is a valid
// drive.
TEST(DriveFormatTest, TheClockIsVirtualUnlessRealTimeIsAsked) {
  EXPECT_EQ(parseDrive(R"({"format": "orrindel-drive/1", "steps": []})").clock, DriveClock::Virtual);
  // The clock decides which steps are allowed, not just how they are timed. On the real clock the
  // table has "sleep", and "lock" or "screen-blank" with a "sleep" field, refused, while a plain
  // lock is accepted below.
  EXPECT_EQ(parseDrive(driveWithSteps(R"({"at": 0, "host": "become-active"})", "real")).clock, DriveClock::Real);
  // Locking is real-time work; only the sleep after it is not.
  EXPECT_EQ(parseDrive(driveWithSteps(R"({"at": 0, "host": "lock"})", "real")).steps[0].action, Action(LockPhone{}));
}

// One row of the table: a text that must be refused, and the reason it must be refused for. A row
// should have a single fault, since the parser reports the one it meets first and a second fault
// could hide the one meant.
struct MalformedDrive {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores, as GoogleTest demands of parameter names.
  const char* name;
  // Owns its characters, unlike the two pointers beside it, because many rows join their text from
  // pieces at run time and a pointer into such a temporary would dangle. The pointers refer to
  // string literals, which last as long as the program.
  std::string text;
  // Its length sets how strict the row is. "is a float" leaves the rest of the wording free, while
  // "payload.alerts[0].distance: ..." also fixes the path to the faulty value, which a person
  // needs to find it in a long drive.
  const char* complaint;  // part of the error message
};

// GoogleTest finds this by the namespace of its argument, so it must stay in the same one as the
// struct. Printing the name alone keeps failure output readable: one row's text is more than a
// mebibyte of spaces.
void PrintTo(const MalformedDrive& drive, std::ostream* out) { *out << drive.name; }

// Holds no state of its own. It gives the parameterised test and the table a common name, by which
// GoogleTest joins them, and makes a separate test of each row.
class MalformedDriveTest : public ::testing::TestWithParam<MalformedDrive> {};

// A row passes when parseDrive throws InvalidDrive with the expected words in its message. Being
// refused is not enough, since a text turned down for another reason would hide that the intended
// check had stopped working.
TEST_P(MalformedDriveTest, IsRefusedSayingWhy) {
  try {
    parseDrive(GetParam().text);
    // Reached when the text was accepted. FAIL records the failure and returns from the test; it
    // does not throw, so the handler below is not involved.
    FAIL() << "accepted";
  } catch (const InvalidDrive& error) {
    // npos is what find returns when the words are absent. The full message is streamed in so that
    // a failed row shows what the parser really said. Other types of exception are not caught
    // here: an error of the JSON library that got out unconverted would be reported by GoogleTest
    // as a failure.
    EXPECT_NE(std::string(error.what()).find(GetParam().complaint), std::string::npos) << error.what();
    // The JSON library starts its own messages with a tag such as
    // "[json.exception.parse_error.101]". Here npos is the wanted result: the parser may use the
    // library to find the fault but must describe it without that tag.
    EXPECT_EQ(std::string(error.what()).find("[json.exception"), std::string::npos) << "the JSON library's tag";
  }
}

// One byte above the longest text allowed, as each "x" is one byte in UTF-8. Built from the
// constant, it follows the limit if that moves, but the row that uses it also expects "4096" in
// the message and would have to change too. The round brackets matter: braces would make a string
// of two characters.
const std::string kLongTitle(kLongestText + 1, 'x');

// Many rows stand just past a limit, to pin it exactly: "at" 86401 against 86400, "fps" 241
// against 240, "speedLimit" 2147483648 against 2147483647. 1e39 fits a double but not a float,
// whose largest value is about 3.4e38. The out-of-order row goes from 5 to 4, and the error names
// steps[1], the later entry, counting from 0. "TooLarge" adds spaces after a complete drive, where
// JSON allows them, so size is its one fault. The closing lambda names each test after its row, as
// in Drives/MalformedDriveTest.IsRefusedSayingWhy/Empty.
INSTANTIATE_TEST_SUITE_P(
    Drives, MalformedDriveTest,
    ::testing::Values(
        MalformedDrive{"Empty", "", "not JSON"},
        MalformedDrive{"Truncated", R"({"format": "orrindel-drive/1", "steps": [)", "not JSON"},
        MalformedDrive{"Array", "[]", "must be a JSON object"},
        MalformedDrive{"RepeatedKey", R"({"format": "orrindel-drive/1", "steps": [], "steps": []})", "repeated keys"},
        MalformedDrive{"NoFormat", R"({"steps": []})", R"("format" must be "orrindel-drive/1")"},
        MalformedDrive{"LaterFormat", R"({"format": "orrindel-drive/2", "steps": []})", R"("format")"},
        MalformedDrive{"UnknownKey", R"({"format": "orrindel-drive/1", "steps": [], "speed": 2})", R"(unknown key "speed")"},
        MalformedDrive{"UnknownClock", R"({"format": "orrindel-drive/1", "clock": "fast", "steps": []})", R"("clock")"},
        MalformedDrive{"NoSteps", R"({"format": "orrindel-drive/1"})", R"("steps" must be a list)"},
        MalformedDrive{"StepNotObject", driveWithSteps("1"), "steps[0]: a step must be an object"},
        MalformedDrive{"NoTime", driveWithSteps(R"({"host": "become-active"})"), R"(steps[0]: needs "at")"},
        MalformedDrive{"TimeAsText", driveWithSteps(R"({"at": "5", "host": "become-active"})"), R"(needs "at")"},
        MalformedDrive{"TimeAsBoolean", driveWithSteps(R"({"at": true, "host": "become-active"})"), R"(needs "at")"},
        MalformedDrive{"NegativeTime", driveWithSteps(R"({"at": -1, "host": "become-active"})"), "from 0 to 86400"},
        MalformedDrive{"TimeTooLate", driveWithSteps(R"({"at": 86401, "host": "become-active"})"), "from 0 to 86400"},
        MalformedDrive{"HugeNumber", driveWithSteps(R"({"at": 1e400, "host": "become-active"})"), "not"},
        MalformedDrive{"NoActor", driveWithSteps(R"({"at": 0})"), R"(exactly one of "host" and "tester")"},
        MalformedDrive{"BothActors", driveWithSteps(R"({"at": 0, "host": "sleep", "tester": "tap"})"), "exactly one"},
        MalformedDrive{"ActorNotText", driveWithSteps(R"({"at": 0, "host": 1})"), R"("host" must name an action)"},
        MalformedDrive{"UnknownAction", driveWithSteps(R"({"at": 0, "host": "fly"})"), R"(steps[0] (host "fly"): no such host action)"},
        MalformedDrive{"TesterActionForHost", driveWithSteps(R"({"at": 0, "host": "tap", "button": "HV TEST"})"), "no such host action"},
        MalformedDrive{"UnknownField", driveWithSteps(R"({"at": 0, "host": "become-active", "colour": "red"})"), R"(unknown key "colour")"},
        MalformedDrive{"TapWithoutButton", driveWithSteps(R"({"at": 0, "tester": "tap"})"), R"(needs "button")"},
        MalformedDrive{"TapEmptyTitle", driveWithSteps(R"({"at": 0, "tester": "tap", "button": ""})"), R"("button" must be a list)"},
        MalformedDrive{"TapNoTitles", driveWithSteps(R"({"at": 0, "tester": "tap", "button": []})"), R"("button" must be a list)"},
        MalformedDrive{"TapTitleNotText", driveWithSteps(R"({"at": 0, "tester": "tap", "button": [1]})"), R"("button" must be a list)"},
        MalformedDrive{"TapTooManyTitles",
                       driveWithSteps(R"({"at": 0, "tester": "tap", "button": ["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q"]})"),
                       "1 to 16"},
        MalformedDrive{"ChooseTitleTooLong", driveWithSteps(R"({"at": 0, "tester": "choose", "action": ")" + kLongTitle + R"("})"), "at most 4096 bytes"},
        MalformedDrive{"ProtectedDataAsText", driveWithSteps(R"({"at": 0, "host": "protected-data", "available": "no"})"), "true or false"},
        MalformedDrive{"SleepForNothing", driveWithSteps(R"({"at": 0, "host": "sleep", "seconds": 0})"), R"("seconds" must be more than 0)"},
        MalformedDrive{"SleepTooLong", driveWithSteps(R"({"at": 0, "host": "sleep", "seconds": 90000})"), "at most 86400"},
        MalformedDrive{"SleepOnTheRealClock", driveWithSteps(R"({"at": 0, "host": "sleep", "seconds": 5})", "real"), "only a drive on the virtual clock"},
        MalformedDrive{"LockThenSleepOnTheRealClock", driveWithSteps(R"({"at": 0, "host": "lock", "sleep": 5})", "real"), "only a drive on the virtual clock"},
        MalformedDrive{"BlankThenSleepOnTheRealClock", driveWithSteps(R"({"at": 0, "host": "screen-blank", "sleep": 5})", "real"), "only a drive on the virtual clock"},
        MalformedDrive{"LockThenSleepForNothing", driveWithSteps(R"({"at": 0, "host": "lock", "sleep": -1})"), R"("sleep" must be more than 0)"},
        MalformedDrive{"UnlockThenSleep", driveWithSteps(R"({"at": 0, "host": "unlock", "sleep": 5})"), R"(unknown key "sleep")"},
        MalformedDrive{"WaitWithoutLimit", driveWithSteps(R"({"at": 0, "tester": "wait-for-button", "button": "HV TEST"})"), R"(needs "within")"},
        MalformedDrive{"ExpectNothing", driveWithSteps(R"({"at": 0, "tester": "expect-alert"})"), "at least one of"},
        MalformedDrive{"ExpectActionsAsText", driveWithSteps(R"({"at": 0, "tester": "expect-alert", "actions": "Đóng"})"), R"("actions" must be a list)"},
        MalformedDrive{"ExpectTitleAsNumber", driveWithSteps(R"({"at": 0, "tester": "expect-alert", "title": 3})"), R"("title" must be a text)"},
        MalformedDrive{"FramesAtNoPace", driveWithSteps(R"({"at": 0, "host": "frames-start", "fps": 0})"), R"("fps" must be more than 0 and at most 240 frames per second)"},
        MalformedDrive{"FramesTooFast", driveWithSteps(R"({"at": 0, "host": "preview-frames-start", "fps": 241})"), "at most 240"},
        MalformedDrive{"FramesAsText", driveWithSteps(R"({"at": 0, "host": "frames-start", "fps": "30"})"), R"("fps" must be a number)"},
        MalformedDrive{"RateWithoutPace", driveWithSteps(R"({"at": 0, "host": "frames-rate"})"), R"(needs "fps")"},
        MalformedDrive{"BurstWithoutCount", driveWithSteps(R"({"at": 0, "host": "frame-burst"})"), R"(needs "count")"},
        MalformedDrive{"BurstOfNothing", driveWithSteps(R"({"at": 0, "host": "frame-burst", "count": 0})"), "whole number from 1 to 10000"},
        MalformedDrive{"ChannelWithoutName", driveWithSteps(R"({"at": 0, "host": "channel-send"})"), R"(needs "channel")"},
        MalformedDrive{"ChannelNameEmpty", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": ""})"), "non-empty text of at most 1024 bytes"},
        MalformedDrive{"ChannelFromNowhere", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "from": "car"})"), R"("from" must be "native" or "dart")"},
        MalformedDrive{"DartOnAWorker", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "from": "dart", "thread": "worker"})"), "Dart sends on the main thread only"},
        MalformedDrive{"RateWithoutTime", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "rate": 5})"), R"(needs "seconds")"},
        MalformedDrive{"RateTooHigh", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "rate": 100001, "seconds": 1})"), R"("rate" must be more than 0 and at most 100000 per second)"},
        MalformedDrive{"BytesNotBase64", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"a": [{"$bytes": "abc"}]}})"), R"(payload.a[0]: "$bytes" must be base64 text)"},
        MalformedDrive{"TypedListOutOfRange", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$uint8": [1, 256]}})"), R"("$uint8" must be a list of numbers that fit its type)"},
        MalformedDrive{"ModelWithoutClass", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": 3}})"), R"("$model" must name a class)"},
        MalformedDrive{"ModelWithExtraKey", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "Runner.CameraWarning", "colour": 1}})"), R"(only "$model" and "fields")"},
        MalformedDrive{"ModelFieldOfAnotherType", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "Runner.CameraWarning", "fields": {"speedLimit": "60"}}})"),
                       R"(steps[0] (host "channel-send"): payload.speedLimit: Runner.CameraWarning's "speedLimit" is an int: a whole number from -2147483648 to 2147483647)"},
        MalformedDrive{"ModelFieldOutOfItsRange", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "Runner.CameraWarning", "fields": {"speedLimit": 2147483648}}})"), "is an int"},
        MalformedDrive{"ModelFieldAFraction", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "Runner.SpeedLimitAlert", "fields": {"minSpeedLimit": 60.5}}})"), "is an int"},
        MalformedDrive{"ModelUnsignedFieldNegative", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "FLTCarPlayCommonData", "fields": {"code": -1}}})"), "is an unsigned long"},
        MalformedDrive{"ModelBooleanAsNumber", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "FLTCarPlayOverlayAlert", "fields": {"speedLimit": 1}}})"), "is a BOOL: true or false"},
        MalformedDrive{"ModelTextAsNumber", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "Runner.CameraWarning", "fields": {"imagePath": 7}}})"), "is a C string"},
        MalformedDrive{"ModelPointOfOneNumber", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "halvora_RoadSignModel", "fields": {"minSpeedLimit": [1]}}})"), "is a point: [x, y]"},
        MalformedDrive{"ModelFloatBeyondItsRange", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$model": "halvora_RoadSignModel", "fields": {"distance": 1e39}}})"), "is a float"},
        MalformedDrive{"NestedModelFieldNull", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"alerts": [{"$model": "Runner.SpeedLimitAlert", "fields": {"distance": null}}]}})"),
                       R"(payload.alerts[0].distance: Runner.SpeedLimitAlert's "distance" is a double)"},
        MalformedDrive{"UnknownDollarKey", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$date": 1}})"), R"(unknown key "$date")"},
        MalformedDrive{"PayloadTooDeep", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": )" + std::string(40, '[') + std::string(40, ']') + "}"), "nested deeper than 32 levels"},
        MalformedDrive{"HandlerWithoutState", driveWithSteps(R"({"at": 0, "host": "channel-handler", "channel": "c"})"), R"(needs "installed")"},
        MalformedDrive{"BurstFromNoThread", driveWithSteps(R"({"at": 0, "host": "frame-burst", "count": 5, "threads": 0})"), R"("threads" must be a whole number from 1 to 16)"},
        MalformedDrive{"CycleOfNothing", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c{n}", "cycle": 0})"), R"("cycle" must be a whole number from 1 to 1000000)"},
        MalformedDrive{"NetworkAsText", driveWithSteps(R"({"at": 0, "host": "network", "available": "off"})"), "true or false"},
        MalformedDrive{"BurstOfAFraction", driveWithSteps(R"({"at": 0, "host": "frame-burst", "count": 2.5})"), "whole number"},
        MalformedDrive{"BurstTooLarge", driveWithSteps(R"({"at": 0, "host": "frame-burst", "count": 10001})"), "whole number"},
        MalformedDrive{"PictureInPictureWithAField", driveWithSteps(R"({"at": 0, "host": "pip-start", "fps": 30})"), R"(unknown key "fps")"},
        MalformedDrive{"LocationNowhere", driveWithSteps(R"({"at": 0, "host": "location-start"})"), R"(needs "position")"},
        MalformedDrive{"LocationOffTheEarth", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [91, 0]})"), R"("position" must be [latitude, longitude])"},
        MalformedDrive{"LocationPastTheDateLine", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [0, -180.5]})"), R"("position" must be [latitude, longitude])"},
        MalformedDrive{"LocationAsText", driveWithSteps(R"({"at": 0, "host": "location-start", "position": "21,105"})"), R"("position" must be [latitude, longitude])"},
        MalformedDrive{"LocationWithAltitude", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105, 12]})"), R"("position" must be [latitude, longitude])"},
        MalformedDrive{"LocationTooFast", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105], "speed": 101})"), R"("speed" must be from 0 to 100 metres per second)"},
        MalformedDrive{"LocationBackwards", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105], "speed": -1})"), R"("speed" must be from 0)"},
        MalformedDrive{"LocationFullCircle", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105], "course": 360})"), R"("course" must be less than 360 degrees)"},
        MalformedDrive{"LocationAtNoPace", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105], "rate": 0})"), R"("rate" must be more than 0 and at most 100 per second)"},
        MalformedDrive{"LocationTooManyFixes", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105], "fixes": 101})"), R"("fixes" must be a whole number from 1 to 100)"},
        MalformedDrive{"LocationBackgroundAsText", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105], "background": "yes"})"), R"("background" must be true or false)"},
        MalformedDrive{"LocationAltitudeField", driveWithSteps(R"({"at": 0, "host": "location-start", "position": [21, 105], "altitude": 12})"), R"(unknown key "altitude")"},
        MalformedDrive{"LocationStopWithAField", driveWithSteps(R"({"at": 0, "host": "location-stop", "position": [21, 105]})"), R"(unknown key "position")"},
        MalformedDrive{"DelegateUnnamed", driveWithSteps(R"({"at": 0, "host": "location-delegate"})"), R"(needs "delegate")"},
        MalformedDrive{"DelegateUnknown", driveWithSteps(R"({"at": 0, "host": "location-delegate", "delegate": "proxy"})"), R"("delegate" must be "engine", "subclass" or "released")"},
        MalformedDrive{"SleepOfNothing", driveWithSteps(R"({"at": 0, "host": "display-sleep", "value": true})"), R"(needs "target")"},
        MalformedDrive{"SleepOfTheScreen", driveWithSteps(R"({"at": 0, "host": "display-sleep", "target": "screen", "value": true})"), R"("target" must be "application", "player" or "layer")"},
        MalformedDrive{"SleepWithoutValue", driveWithSteps(R"({"at": 0, "host": "display-sleep", "target": "layer"})"), R"(needs "value")"},
        MalformedDrive{"SleepValueAsNumber", driveWithSteps(R"({"at": 0, "host": "display-sleep", "target": "player", "value": 1})"), R"("value" must be true or false)"},
        MalformedDrive{"ImagesUnnamed", driveWithSteps(R"({"at": 0, "host": "images"})"), R"(needs "names")"},
        MalformedDrive{"ImagesNoNames", driveWithSteps(R"({"at": 0, "host": "images", "names": []})"), R"("names" must be a non-empty text, or a list of 1 to 256)"},
        MalformedDrive{"ImagesEmptyName", driveWithSteps(R"({"at": 0, "host": "images", "names": ["ic_camera", ""]})"), R"("names" must be a non-empty text)"},
        MalformedDrive{"ImagesFromTheWeb", driveWithSteps(R"({"at": 0, "host": "images", "names": "a", "source": "url"})"), R"("source" must be "asset", "bundle-asset" or "file")"},
        MalformedDrive{"ImagesNone", driveWithSteps(R"({"at": 0, "host": "images", "names": "a", "count": 0})"), R"("count" must be a whole number from 1 to 10000)"},
        MalformedDrive{"ImagesTooMany", driveWithSteps(R"({"at": 0, "host": "images", "names": "a", "count": 10001})"), "from 1 to 10000"},
        MalformedDrive{"ImagesTooFast", driveWithSteps(R"({"at": 0, "host": "images", "names": "a", "rate": 1001})"), R"("rate" must be more than 0 and at most 1000 per second)"},
        MalformedDrive{"RawNotBase64", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$raw": "abc"}})"), R"(payload: "$raw" must be base64 text)"},
        MalformedDrive{"RawAsList", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$raw": [1, 2]}})"), R"(payload: "$raw" must be base64 text)"},
        MalformedDrive{"RawShorterThanItsBytes", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$raw": "AAAA", "size": 2}})"), R"("size" must be a whole number from the length of "$raw" (3 bytes) to 1048576)"},
        MalformedDrive{"RawTooLarge", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$raw": "", "size": 1048577}})"), R"("size" must be a whole number)"},
        MalformedDrive{"RawSizeFraction", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$raw": "", "size": 2.5}})"), R"("size" must be a whole number)"},
        MalformedDrive{"RawWithAnotherKey", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"$raw": "", "repeat": 2}})"), R"(a raw message has only "$raw" and "size")"},
        MalformedDrive{"RawInsideAValue", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "payload": {"data": {"$raw": "AA=="}}})"), R"(payload.data: "$raw" stands only for a whole payload)"},
        MalformedDrive{"RawMethodCall", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "method": "m", "payload": {"$raw": ""}})"), "a raw message is a basic message from the native side"},
        MalformedDrive{"RawFromDart", driveWithSteps(R"({"at": 0, "host": "channel-send", "channel": "c", "from": "dart", "payload": {"$raw": ""}})"), "a raw message is a basic message from the native side"},
        MalformedDrive{"WarningViewUnnamed", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "labels": "350 m"})"), R"(steps[0] (host "warning-view-show"): needs "view")"},
        MalformedDrive{"WarningViewNameTooLong", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": ")" + std::string(65, 'v') + R"("})"), R"("view" must be a non-empty text of at most 64 bytes)"},
        MalformedDrive{"WarningViewsTooMany", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "count": 17})"), R"("count" must be a whole number from 1 to 16)"},
        MalformedDrive{"WarningViewsNone", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "count": 0})"), R"("count" must be a whole number from 1 to 16)"},
        MalformedDrive{"WarningLabelsAsNumber", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "labels": 350})"), R"("labels" must be a non-empty text, or a list of 0 to 8 of them)"},
        MalformedDrive{"WarningLabelsTooMany", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "labels": ["1","2","3","4","5","6","7","8","9"]})"), R"("labels" must be a non-empty text, or a list of 0 to 8)"},
        MalformedDrive{"WarningLabelEmpty", driveWithSteps(R"({"at": 0, "host": "warning-view-update", "view": "v", "labels": ["350 m", ""]})"), R"("labels" must be a non-empty text)"},
        MalformedDrive{"WarningIconsTooMany", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "icons": ["1","2","3","4","5","6","7","8","9"]})"), R"("icons" must be a non-empty text, or a list of 0 to 8)"},
        MalformedDrive{"WarningIconsFromTheWeb", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "icons": "a", "source": "url"})"), R"("source" must be "asset", "bundle-asset" or "file")"},
        MalformedDrive{"WarningSourceOfNoIcon", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "labels": "350 m", "source": "file"})"), R"("source" says where icons come from: the step names none)"},
        MalformedDrive{"WarningUpdateSourceOfNoIcon", driveWithSteps(R"({"at": 0, "host": "warning-view-update", "view": "v", "icons": [], "source": "file"})"), "the step names none"},
        MalformedDrive{"WarningHiddenPartAsList", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "hiddenPart": ["90 m"]})"), R"("hiddenPart" must be an object)"},
        MalformedDrive{"WarningHiddenPartWithAlpha", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "hiddenPart": {"alpha": 0}})"), R"(steps[0] (host "warning-view-show"): "hiddenPart": unknown key "alpha")"},
        MalformedDrive{"WarningFadedPartTooBright", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "fadedPart": {"alpha": 1.5}})"), R"("fadedPart": "alpha" must be from 0 to 1)"},
        MalformedDrive{"WarningFadedPartLabelsAsNumber", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "fadedPart": {"labels": 90}})"), R"("fadedPart": "labels" must be a non-empty text)"},
        MalformedDrive{"WarningExtraViewsTooMany", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "extraViews": 1001})"), R"("extraViews" must be a whole number from 0 to 1000)"},
        MalformedDrive{"WarningExtraViewsFraction", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "extraViews": 2.5})"), R"("extraViews" must be a whole number)"},
        MalformedDrive{"WarningInWindowAsText", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "inWindow": "yes"})"), R"("inWindow" must be true or false)"},
        MalformedDrive{"WarningHiddenAsNumber", driveWithSteps(R"({"at": 0, "host": "warning-view-update", "view": "v", "hidden": 1})"), R"("hidden" must be true or false)"},
        MalformedDrive{"WarningLayoutTooFast", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "layoutRate": 241})"), R"("layoutRate" must be from 0 to 240 layouts per second)"},
        MalformedDrive{"WarningLayoutBackwards", driveWithSteps(R"({"at": 0, "host": "warning-view-update", "view": "v", "layoutRate": -1})"), R"("layoutRate" must be from 0 to 240)"},
        MalformedDrive{"WarningSlowAsNumber", driveWithSteps(R"({"at": 0, "host": "warning-view-show", "view": "v", "slow": 1})"), R"("slow" must be true or false)"},
        MalformedDrive{"WarningUpdateOfNothing", driveWithSteps(R"({"at": 0, "host": "warning-view-update", "view": "v"})"), R"(needs at least one of "labels", "icons", "inWindow", "hidden" and "layoutRate")"},
        MalformedDrive{"WarningUpdateCount", driveWithSteps(R"({"at": 0, "host": "warning-view-update", "view": "v", "hidden": true, "count": 2})"), R"(unknown key "count")"},
        MalformedDrive{"WarningUpdateSlow", driveWithSteps(R"({"at": 0, "host": "warning-view-update", "view": "v", "hidden": false, "slow": true})"), R"(unknown key "slow")"},
        MalformedDrive{"WarningHideUnnamed", driveWithSteps(R"({"at": 0, "host": "warning-view-hide"})"), R"(needs "view")"},
        MalformedDrive{"WarningHideWithLabels", driveWithSteps(R"({"at": 0, "host": "warning-view-hide", "view": "v", "labels": "350 m"})"), R"(unknown key "labels")"},
        MalformedDrive{"StepsOutOfOrder", driveWithSteps(R"({"at": 5, "host": "become-active"}, {"at": 4, "host": "resign-active"})"), "steps[1]: \"at\" is earlier"},
        MalformedDrive{"TooManySteps", manySteps(kMostSteps + 1), "more than 4096 steps"},
        MalformedDrive{"TooLarge", driveWithSteps("") + std::string(kLargestDriveFile, ' '), "larger than 1048576 bytes"}),
    [](const ::testing::TestParamInfo<MalformedDrive>& drive) { return std::string(drive.param.name); });

// A file that can't be read is reported with the same exception type as bad content, so a caller
// of loadDrive can handle both in one place. The path relies on there being no directory of that
// name at the root.
TEST(DriveFormatTest, AMissingFileIsNotADrive) {
  EXPECT_THROW(loadDrive("/nonexistent/drive.json"), InvalidDrive);
}

}  // namespace
}  // namespace orn::host
