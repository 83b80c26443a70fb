// The guarded field reader: which getters it calls, how it records each name, how it boxes what
// they return, and the three forms of its result.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fresh_device.h"
#include "host_models.h"
#include "model/model.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/foundation.h"
#include "platform/foundation/json_conversion.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/view.h"

namespace orn::model::testing {
namespace {

using foundation::Number;
using foundation::valueAs;
using nlohmann::ordered_json;
using runtime::make;
using runtime::Object;
using runtime::SEL;

// Every test getter notes its name when it runs, so a test sees which getters were called and in
// which order.
std::mutex callsMutex;
// Guarded by `callsMutex`, because one test reads its model on another thread.
std::vector<std::string> calls;

void noteCall(SEL cmd) {
  std::lock_guard lock(callsMutex);
  // The name comes from the selector and not from the function, so one function added under
  // several names is noted under the name it was called by.
  calls.emplace_back(cmd->name());
}

std::vector<std::string> takeCalls() {
  std::lock_guard lock(callsMutex);
  // Empties the log as it returns it, so each check sees the calls made since the last one.
  return std::exchange(calls, {});
}

class FieldReaderTest : public FreshDevice {
 protected:
  void SetUp() override {
    FreshDevice::SetUp();
    // Drops names left by an earlier test. The boxing tests, for example, call getters but do not
    // take their calls, and those names would otherwise turn up in the next comparison.
    takeCalls();
  }
};

// --- Getters of the host's shapes ----------------------------------------------------------

runtime::Id nestedModel;  // what upcomingAlerts returns inside its array

Object* upcomingAlerts(Object*, SEL cmd) {
  noteCall(cmd);
  // Returned autoreleased, as a getter's caller expects: the caller does not own the array and
  // must retain it to keep it.
  return runtime::autoreleased(make<foundation::Array>(std::vector<runtime::Id>{nestedModel}));
}
Object* returnsNil(Object*, SEL cmd) {
  noteCall(cmd);
  // The call is noted although nothing comes back, which separates a getter that returned nil from
  // one that was not called.
  return nullptr;
}
double returnsDistance(Object*, SEL cmd) {
  noteCall(cmd);
  // Exactly representable in binary, so the tests can compare it with ==.
  return 120.5;
}
int returnsSpeedLimit(Object*, SEL cmd) {
  noteCall(cmd);
  return 60;
}
Object* returnsImageId(Object*, SEL cmd) {
  noteCall(cmd);
  return runtime::autoreleased(make<foundation::String>("camera_fixed"));
}
const char* returnsCString(Object*, SEL cmd) {
  // Has a shape the reader must refuse. The noted call is what would give away a reader that
  // called it anyway.
  noteCall(cmd);
  return "/var/mobile/image.png";
}
Object* returnsImageData(Object*, SEL cmd) {
  noteCall(cmd);
  return runtime::autoreleased(make<foundation::String>("iVBORw0KGgo="));
}
// Two doubles, 16 bytes: a structure return that the reader must refuse whatever its size.
struct Point {
  double x;
  double y;
};
Point returnsPoint(Object*, SEL cmd) {
  noteCall(cmd);
  return {1, 2};
}
bool returnsFalse(Object*, SEL cmd) {
  noteCall(cmd);
  // False and the zero below must be stored like other values; only a nil object leaves its field
  // out.
  return false;
}
unsigned long long returnsZero(Object*, SEL cmd) {
  noteCall(cmd);
  return 0;
}

TEST_F(FieldReaderTest, ReadsTheTenGettersInOrderAndRefusesUnreceivableOnesUncalled) {
  // Set before the read, because the getter puts this object into the array it returns.
  nestedModel = make<Object>(hostClass("Runner.NestedSpeedAlert"));
  runtime::Class* cls = newModelClass();
  cls->addMethod("upcomingAlerts", &upcomingAlerts, "@16@0:8");
  cls->addMethod("stickyAlerts", &returnsNil, "@16@0:8");
  cls->addMethod("distance", &returnsDistance, "d16@0:8");
  cls->addMethod("speedLimit", &returnsSpeedLimit, "i16@0:8");
  cls->addMethod("imageId", &returnsImageId, "@16@0:8");
  // The leading "r" is the const qualifier. It is skipped, so the record shows "*" and not "r*".
  cls->addMethod("imagePath", &returnsCString, "r*16@0:8");
  cls->addMethod("imageBase64Data", &returnsImageData, "@16@0:8");
  cls->addMethod("minSpeedLimit", &returnsPoint, "{CGPoint=dd}16@0:8");
  cls->addMethod("type", &returnsFalse, "B16@0:8");
  cls->addMethod("code", &returnsZero, "Q16@0:8");
  // Its shape could be read without trouble, but its name is not on the reader's list, so it must
  // be neither called nor recorded.
  cls->addMethod("unrelatedGetter", &returnsZero, "Q16@0:8");
  const runtime::Id model = make<Object>(cls);

  const ORNModelRead read = ORNReadModel(model.get());

  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"upcomingAlerts", "stickyAlerts", "distance", "speedLimit",
                                                   "imageId", "imageBase64Data", "type", "code"}))
      << "the C string and the 16-byte structure are never called, nor any getter outside the list";
  const ordered_json expected = {
      {"class", cls->name()},
      {"fieldReads",
       {{"upcomingAlerts", {{"status", "read"}, {"encoding", "@"}}},
        {"stickyAlerts", {{"status", "nil"}, {"encoding", "@"}}},
        {"distance", {{"status", "read"}, {"encoding", "d"}}},
        {"speedLimit", {{"status", "read"}, {"encoding", "i"}}},
        {"imageId", {{"status", "read"}, {"encoding", "@"}}},
        {"imagePath", {{"status", "unsupported-getter-ABI"}, {"encoding", "*"}}},
        {"imageBase64Data", {{"status", "read"}, {"encoding", "@"}}},
        {"minSpeedLimit", {{"status", "unsupported-getter-ABI"}, {"encoding", "{CGPoint=dd}"}}},
        {"type", {{"status", "read"}, {"encoding", "B"}}},
        {"code", {{"status", "read"}, {"encoding", "Q"}}}}},
      {"descriptionInvoked", false}};
  // Compared as text, so the order of the keys has to match as well as their values.
  EXPECT_EQ(read.record.dump(), expected.dump());

  ASSERT_NE(read.fields, nullptr);
  std::vector<std::string> keys;
  for (const auto& entry : read.fields->entries()) keys.push_back(valueAs<foundation::String>(entry.first.get())->utf8());
  // Seven of the ten names: the C string and the structure are refused, and stickyAlerts returned
  // nil.
  EXPECT_EQ(keys, (std::vector<std::string>{"upcomingAlerts", "distance", "speedLimit", "imageId", "imageBase64Data",
                                            "type", "code"}))
      << "a nil object and the refused getters store nothing";
  const auto* alerts = valueAs<foundation::Array>(read.fields->objectForKey("upcomingAlerts"));
  ASSERT_NE(alerts, nullptr);
  ASSERT_EQ(alerts->count(), 1u);
  EXPECT_EQ(alerts->elements()[0], nestedModel) << "objects are passed on as the getter returned them";
  EXPECT_EQ(valueAs<foundation::String>(read.fields->objectForKey("imageBase64Data"))->utf8(), "iVBORw0KGgo=");
  const auto* type = valueAs<Number>(read.fields->objectForKey("type"));
  ASSERT_NE(type, nullptr);
  // A false from a "B" getter must stay a boolean. Boxed as a plain number it would turn into 0 in
  // JSON.
  EXPECT_TRUE(type->isBoolean());
  EXPECT_FALSE(type->boolValue());
  const auto* code = valueAs<Number>(read.fields->objectForKey("code"));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->typeCode(), 'Q');
  EXPECT_EQ(code->uint64Value(), 0u);
  EXPECT_EQ(valueAs<Number>(read.fields->objectForKey("distance"))->doubleValue(), 120.5);
  // The variable lives as long as the process; without this the model would be kept beyond the
  // test.
  nestedModel.reset();
}

// --- Boxing by type code -------------------------------------------------------------------

template <class T, T kValue>
T returnsValue(Object*, SEL cmd) {
  noteCall(cmd);
  // The value is part of the type, because a getter is a plain function and cannot capture one.
  // Where the getter is really called, T must match the encoding it is added under, since the
  // reader chooses the call's return type from that encoding.
  return kValue;
}

// Floating-point values cannot be template arguments for every compiler the project builds with.
float returnsAQuarter(Object*, SEL cmd) {
  noteCall(cmd);
  // A power of two, so widening the float to a double for JSON still gives exactly 0.25.
  return 0.25f;
}

double returnsAHugeNegative(Object*, SEL cmd) {
  noteCall(cmd);
  // Far outside the range of a float, so a reader that went through one would not get this value
  // back.
  return -1.5e300;
}

struct BoxingCase {
  const char* encoding;
  runtime::IMP getter;
  // The code expected in the record and in the boxed number: the return type of `encoding` with
  // its qualifiers removed.
  char typeCode;
  ordered_json value;  // the number as JSON keeps it: sign, width and boolean-ness
};

void expectBoxed(const std::vector<BoxingCase>& cases) {
  for (const BoxingCase& testCase : cases) {
    SCOPED_TRACE(testCase.encoding);
    runtime::Class* cls = newModelClass();
    // Each encoding is tried under the same name, which shows that the boxing follows the declared
    // return type and not the getter's name.
    cls->addMethod(runtime::sel("distance"), testCase.getter, testCase.encoding);
    const runtime::Id model = make<Object>(cls);
    const ORNModelRead read = ORNReadModel(model.get());
    const ordered_json expectedRead = {{"status", "read"}, {"encoding", std::string(1, testCase.typeCode)}};
    EXPECT_EQ(read.record["fieldReads"]["distance"], expectedRead);
    const auto* number = valueAs<Number>(read.fields->objectForKey("distance"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->typeCode(), testCase.typeCode);
    // The text shows what a numeric comparison could hide: true against 1, or the largest "Q"
    // value, 18446744073709551615, against the -1 that the same bits mean when signed.
    EXPECT_EQ(foundation::toJson(number).dump(), testCase.value.dump());
  }
}

TEST_F(FieldReaderTest, BoxesEachScalarByItsTypeCode) {
  // The values expose a wrong width or sign. Read as signed, the unsigned char 250 would become -6
  // and the unsigned short 65000 would become 65000 - 65536 = -536.
  expectBoxed({
      {"B16@0:8", runtime::imp(&returnsValue<bool, true>), 'B', true},
      {"c16@0:8", runtime::imp(&returnsValue<signed char, -7>), 'c', -7},
      {"C16@0:8", runtime::imp(&returnsValue<unsigned char, 250>), 'C', 250u},
      {"s16@0:8", runtime::imp(&returnsValue<short, -30000>), 's', -30000},
      {"S16@0:8", runtime::imp(&returnsValue<unsigned short, 65000>), 'S', 65000u},
      {"i16@0:8", runtime::imp(&returnsValue<int, std::numeric_limits<int>::min()>), 'i',
       std::numeric_limits<int>::min()},
      {"I16@0:8", runtime::imp(&returnsValue<unsigned, std::numeric_limits<unsigned>::max()>), 'I',
       std::numeric_limits<unsigned>::max()},
      {"q16@0:8", runtime::imp(&returnsValue<long long, std::numeric_limits<long long>::min()>), 'q',
       std::numeric_limits<long long>::min()},
      {"Q16@0:8", runtime::imp(&returnsValue<unsigned long long, std::numeric_limits<unsigned long long>::max()>),
       'Q', std::numeric_limits<unsigned long long>::max()},
      {"f16@0:8", runtime::imp(&returnsAQuarter), 'f', 0.25},
      {"d16@0:8", runtime::imp(&returnsAHugeNegative), 'd', -1.5e300},
      {"rnNoORVi16@0:8", runtime::imp(&returnsValue<int, 5>), 'i', 5},  // qualifiers are skipped
  });
}

TEST_F(FieldReaderTest, BoxesLongCodesWithAllSixtyFourBits) {
  // Both values need more than 32 bits. The low half of -(1L << 40) is zero, so a 32-bit read
  // would give 0, and the largest unsigned long would shrink to 4294967295.
  expectBoxed({
      {"l16@0:8", runtime::imp(&returnsValue<long, -(1L << 40)>), 'l', -(1LL << 40)},
      {"L16@0:8", runtime::imp(&returnsValue<unsigned long, std::numeric_limits<unsigned long>::max()>), 'L',
       std::numeric_limits<unsigned long long>::max()},
  });
}

// --- Refusals, failures and exceptions -----------------------------------------------------

struct Wide {
  // 24 bytes, larger than the 16 of Point, so the refusal is tried on a bigger structure too.
  char bytes[24];
};
Wide returnsWide(Object*, SEL cmd) {
  noteCall(cmd);
  return {};
}

TEST_F(FieldReaderTest, RefusesEveryOtherReturnTypeOrAnyArgumentWithoutCallingTheGetter) {
  // 204 characters long: one brace, 200 letters and "=i}". The record keeps the first 128, which
  // are the brace and 127 letters.
  const std::string longStruct = "{" + std::string(200, 'S') + "=i}";
  struct Case {
    std::string types;
    runtime::IMP getter;
    std::string encoding;
  };
  // Several getters do not return what their encoding claims. That is acceptable here only because
  // they must not be called; calling one through the declared type would be undefined behaviour.
  const std::vector<Case> cases = {
      {"*16@0:8", runtime::imp(&returnsCString), "*"},
      {"r*16@0:8", runtime::imp(&returnsCString), "*"},
      {"{CGPoint=dd}16@0:8", runtime::imp(&returnsPoint), "{CGPoint=dd}"},
      {"{Small=ii}16@0:8", runtime::imp(&returnsValue<long long, 1>), "{Small=ii}"},  // 8 bytes, still a structure
      {"(Either=id)16@0:8", runtime::imp(&returnsValue<long long, 1>), "(Either=id)"},
      {"[2i]16@0:8", runtime::imp(&returnsValue<long long, 1>), "[2i]"},
      {"^i16@0:8", runtime::imp(&returnsCString), "^i"},
      {"#16@0:8", runtime::imp(&returnsNil), "#"},
      {":16@0:8", runtime::imp(&returnsNil), ":"},
      {"v16@0:8", runtime::imp(&returnsNil), "v"},
      {"D16@0:8", runtime::imp(&returnsNil), "D"},
      {"{Wide=[24c]}16@0:8", runtime::imp(&returnsWide), "{Wide=[24c]}"},
      {"@24@0:8@16", runtime::imp(&returnsNil), "@"},  // takes an argument
      {longStruct + "16@0:8", runtime::imp(&returnsValue<int, 1>), longStruct.substr(0, 128)},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.types);
    runtime::Class* cls = newModelClass();
    cls->addMethod(runtime::sel("imagePath"), testCase.getter, testCase.types);
    const runtime::Id model = make<Object>(cls);
    const ORNModelRead read = ORNReadModel(model.get());
    const ordered_json expectedRead = {{"status", "unsupported-getter-ABI"}, {"encoding", testCase.encoding}};
    EXPECT_EQ(read.record["fieldReads"]["imagePath"], expectedRead);
    // The model was accepted, so `fields` exists and is merely empty. For an object that is not a
    // model it is null.
    EXPECT_EQ(read.fields->count(), 0u);
    // Also empties the log, so a call made in one case could not be blamed on the next.
    EXPECT_TRUE(takeCalls().empty());
  }
}

Object* raisesRuntimeException(Object*, SEL cmd) {
  // Noted before the throw, so the log proves that the getter was entered.
  noteCall(cmd);
  throw runtime::Exception(runtime::kInternalInconsistencyException, "model not ready");
}

TEST_F(FieldReaderTest, AGetterThatRaisesIsRecordedAndTheNextNamesAreStillRead) {
  runtime::Class* cls = newModelClass();
  cls->addMethod("upcomingAlerts", &raisesRuntimeException, "@16@0:8");
  cls->addMethod("distance", &returnsDistance, "d16@0:8");
  // An encoding the runtime cannot parse raises while the signature is built: the getter is not called.
  cls->addMethod(runtime::sel("speedLimit"), runtime::imp(&returnsSpeedLimit), "{Unterminated=i16@0:8");
  // The same function under a scalar encoding. It throws before it returns anything, so the
  // difference between its real return type and "q" does not matter.
  cls->addMethod("code", &raisesRuntimeException, "q16@0:8");
  const runtime::Id model = make<Object>(cls);

  const ORNModelRead read = ORNReadModel(model.get());

  // The record carries a fixed sentence: the exception's own text, "model not ready", is not
  // copied into it, and there is no encoding.
  const ordered_json threw = {{"status", "getter-threw"}, {"summary", "Field read raised an Objective-C exception"}};
  EXPECT_EQ(read.record["fieldReads"]["upcomingAlerts"], threw);
  EXPECT_EQ(read.record["fieldReads"]["speedLimit"], threw);
  EXPECT_EQ(read.record["fieldReads"]["code"], threw);
  EXPECT_EQ(read.record["fieldReads"]["distance"]["status"], "read");
  // Four names have a method here and the other six are recorded without one, so a failure does
  // not shorten the record.
  EXPECT_EQ(read.record["fieldReads"].size(), 10u);
  // speedLimit is absent because its signature could not be built, which happens before the call.
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"upcomingAlerts", "distance", "code"}));
  ASSERT_EQ(read.fields->count(), 1u);
  EXPECT_EQ(valueAs<Number>(read.fields->objectForKey("distance"))->doubleValue(), 120.5);
}

Object* raisesOtherException(Object*, SEL) { throw std::runtime_error("host bug"); }

TEST_F(FieldReaderTest, ExceptionsOfOtherKindsPassThrough) {
  runtime::Class* cls = newModelClass();
  cls->addMethod("stickyAlerts", &raisesOtherException, "@16@0:8");
  const runtime::Id model = make<Object>(cls);
  // Only the runtime's own exceptions become records. A C++ exception from the host leaves the
  // reader, and the caller gets no partial result.
  EXPECT_THROW(ORNReadModel(model.get()), std::runtime_error);
}

// --- Time budget ---------------------------------------------------------------------------

Object* takes1100Microseconds(Object*, SEL cmd) {
  noteCall(cmd);
  // Moves the virtual clock by 1.1 ms without sleeping, so the point at which the budget ends does
  // not depend on the machine's speed.
  dispatch::advanceVirtualTime(0.0011);
  return runtime::autoreleased(make<foundation::String>(std::string(cmd->name())));
}

Object* takes50Milliseconds(Object*, SEL cmd) {
  noteCall(cmd);
  dispatch::advanceVirtualTime(0.05);
  return runtime::autoreleased(make<foundation::String>("slow"));
}

TEST_F(FieldReaderTest, TheBudgetEndsAfterFourNamesAndTheOthersAppearNowhere) {
  runtime::Class* cls = newModelClass();
  // One function stands behind all the names; it returns the selector's name, so the values differ
  // by field.
  for (std::string_view name : kModelGetterNames) cls->addMethod(name, &takes1100Microseconds, "@16@0:8");
  const runtime::Id model = make<Object>(cls);

  const ORNModelRead read = ORNReadModel(model.get());

  // 3.3 ms after three getters the fourth is started; 4.4 ms after four, no further name is.
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"upcomingAlerts", "stickyAlerts", "distance", "speedLimit"}));
  const ordered_json read4 = {{"status", "read"}, {"encoding", "@"}};
  // The six names not reached share the single "remainingFields" entry. Listing them one by one
  // would make them look as if they had been examined.
  const ordered_json expected = {{"upcomingAlerts", read4},
                                 {"stickyAlerts", read4},
                                 {"distance", read4},
                                 {"speedLimit", read4},
                                 {"remainingFields", {{"status", "read-time-budget-ended"}}}};
  EXPECT_EQ(read.record["fieldReads"].dump(), expected.dump());
  EXPECT_EQ(read.fields->count(), 4u);
  // Running out of time is told inside "fieldReads" alone; the record as a whole gets no status
  // for it.
  EXPECT_FALSE(read.record.contains("readStatus"));
}

TEST_F(FieldReaderTest, ASlowGetterIsNotCutShortButNoFurtherNameIsTakenUp) {
  runtime::Class* cls = newModelClass();
  cls->addMethod("upcomingAlerts", &takes50Milliseconds, "@16@0:8");
  // Present and readable, so its absence from the calls can only come from the budget that the
  // first getter used up.
  cls->addMethod("stickyAlerts", &takes50Milliseconds, "@16@0:8");
  const runtime::Id model = make<Object>(cls);

  const ORNModelRead read = ORNReadModel(model.get());

  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"upcomingAlerts"}));
  // The entry of the getter that ran and the "remainingFields" entry.
  EXPECT_EQ(read.record["fieldReads"].size(), 2u);
  EXPECT_EQ(read.record["fieldReads"]["remainingFields"]["status"], "read-time-budget-ended");
  // The value is kept although its getter ran far beyond the budget: time is checked between
  // names, not during a call.
  EXPECT_EQ(valueAs<foundation::String>(read.fields->objectForKey("upcomingAlerts"))->utf8(), "slow");
}

// --- The three forms -----------------------------------------------------------------------

TEST_F(FieldReaderTest, OffTheMainThreadOnlyLooksGettersUp) {
  runtime::Class* base = hostClass("HVModelBase");
  base->addMethod("distance", &returnsDistance, "d16@0:8");  // inherited getters count as present
  runtime::Class* cls = newModelClass(base);
  cls->addMethod("upcomingAlerts", &upcomingAlerts, "@16@0:8");
  // On the main thread this shape is refused as unsupported. Here it is reported as skipped like
  // the others, since being present is what decides the status.
  cls->addMethod("imagePath", &returnsCString, "r*16@0:8");
  const runtime::Id model = make<Object>(cls);

  ORNModelRead read;
  // The join comes before `read` is used, so the two threads do not touch it at the same time.
  // `model` stays owned by this thread throughout.
  std::thread([&] { read = ORNReadModel(model.get()); }).join();

  EXPECT_TRUE(takeCalls().empty());
  const ordered_json skipped = {{"status", "off-main-getters-skipped"}};
  const ordered_json missing = {{"status", "getter-missing"}};
  const ordered_json expected = {{"class", cls->name()},
                                 {"fieldReads",
                                  {{"upcomingAlerts", skipped},
                                   {"stickyAlerts", missing},
                                   {"distance", skipped},
                                   {"speedLimit", missing},
                                   {"imageId", missing},
                                   {"imagePath", skipped},
                                   {"imageBase64Data", missing},
                                   {"minSpeedLimit", missing},
                                   {"type", missing},
                                   {"code", missing}}},
                                 {"readStatus", "off-main-getters-skipped"},
                                 {"descriptionInvoked", false}};
  // The comparison is textual, so "readStatus" must also stand between "fieldReads" and
  // "descriptionInvoked".
  EXPECT_EQ(read.record.dump(), expected.dump());
  ASSERT_NE(read.fields, nullptr);
  EXPECT_EQ(read.fields->count(), 0u);
}

TEST_F(FieldReaderTest, AModelWithoutAnyGetterYieldsTenMissingRecordsAndNoReadStatus) {
  const runtime::Id model = make<Object>(newModelClass());
  const ORNModelRead read = ORNReadModel(model.get());
  // Fatal on failure, because the loop below uses its counter as an index into the list of names.
  ASSERT_EQ(read.record["fieldReads"].size(), 10u);
  std::size_t index = 0;
  for (const auto& [name, fieldRead] : read.record["fieldReads"].items()) {
    // Checks that the record follows the order of the list, even when no getter was found.
    EXPECT_EQ(name, kModelGetterNames[index++]);
    EXPECT_EQ(fieldRead, ordered_json({{"status", "getter-missing"}}));
  }
  EXPECT_FALSE(read.record.contains("readStatus"));
  EXPECT_EQ(read.fields->count(), 0u);
}

TEST_F(FieldReaderTest, AnObjectThatIsNotAModelGetsTheSummaryAndNoGetterCall) {
  runtime::Class* viewClass = hostClass("Runner.SpeedAlertView", ui::viewClass());
  // A listed name with a readable shape, so what keeps it from being called is the class of the
  // object and not the getter.
  viewClass->addMethod("distance", &returnsDistance, "d16@0:8");
  const runtime::Id view = make<ui::View>(viewClass);
  // There is no "fieldReads" at all, and the summary is the class name, a colon and the status.
  const ordered_json expected = {{"class", "Runner.SpeedAlertView"},
                                 {"readStatus", "model-class-not-allowlisted"},
                                 {"summary", "Runner.SpeedAlertView: model-class-not-allowlisted"},
                                 {"descriptionInvoked", false}};
  const ORNModelRead read = ORNReadModel(view.get());
  EXPECT_EQ(read.record.dump(), expected.dump());
  // Null and not empty: a caller can tell an object that was refused from a model that had nothing
  // to read.
  EXPECT_EQ(read.fields, nullptr);
  // A null object is accepted too and is recorded under the class name "nil".
  EXPECT_EQ(ORNReadModel(nullptr).record["class"], "nil");
  EXPECT_TRUE(takeCalls().empty());
}

}  // namespace
}  // namespace orn::model::testing
