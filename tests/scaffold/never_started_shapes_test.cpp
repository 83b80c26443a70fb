// Every read-out that the report and the health samples embed has a fixed shape even before its
// subsystem ever ran: its keys in their order, each of its type (booleans as JSON booleans,
// integers as JSON integers), and its limits, fixed texts, zero counts and empty collections.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "evidence/evidence.h"
#include "evidence/runtime_evidence.h"
#include "lock/lock_probe.h"
#include "messenger/messenger.h"
#include "pipeline/pipeline.h"
#include "warning/warning_trace.h"

namespace {

using Json = nlohmann::ordered_json;

// Integers and floats are told apart here because JSON equality does not do it: nlohmann compares
// 0 and 0.0 as equal, so a count that turned into a float would pass a check of its value alone.
enum class Kind { Boolean, Integer, Float, String, Array, Object, Null };

// One expected key of a read-out; its place in Shape::fields is the place the key must have in the
// JSON object.
struct Field {
  std::string key;
  Kind kind;
  // A nullopt and a nullptr differ: the first skips the comparison, the second holds a JSON null
  // that the value must equal. So lastFrameAgeSeconds has to be null, while channelCoverage only
  // has to be an object here.
  std::optional<Json> value;  // absent where the value is a fact of the process, or has a case of its own
};

// A read-out and the full list of its keys. A nested object can get a row of its own:
// pipelineSnapshot checks channelCoverage only for being an object, and
// pipelineSnapshotChannelCoverage checks the ten keys inside it.
struct Shape {
  std::string name;
  // Held as a function and called inside the test body, not while the table is built. The lambdas
  // for nested objects return a copy, made before the temporary snapshot they look into is
  // destroyed; a returned reference would dangle.
  std::function<Json()> readOut;
  std::vector<Field> fields;
};

// GoogleTest finds this overload by the type of its argument and uses it to print the parameter;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

bool hasKind(const Json& value, Kind kind) {
  // There is no default label, so that a compiler can warn when Kind gains a value with no case
  // here.
  switch (kind) {
    case Kind::Boolean: return value.is_boolean();
    // True for signed and unsigned integers alike, and false for booleans and for 0.0.
    case Kind::Integer: return value.is_number_integer();
    case Kind::Float: return value.is_number_float();
    case Kind::String: return value.is_string();
    case Kind::Array: return value.is_array();
    case Kind::Object: return value.is_object();
    case Kind::Null: return value.is_null();
  }
  return false;
}

// Spelled out as array and object because a default-made Json is null, and an empty array does not
// equal an empty object.
const Json kEmptyList = Json::array();
const Json kEmptyMap = Json::object();

// Each row fixes the whole list of keys, so a key added to a read-out, or a changed limit or text,
// needs the same change here. Two pairs of rows expect the same fields: warningTraceCounters and
// pipelineCountersWarningTrace, and evidenceContext and evidenceSnapshotContext. messengerCoverage
// has no fields, which means an empty object.
std::vector<Shape> shapes() {
  return {
      {"lockSnapshot",
       ORNLockSnapshot,
       {{"active", Kind::Boolean, false},
        {"revision", Kind::Integer, 0},
        {"signals", Kind::Array, kEmptyList},
        {"stateInterpretation", Kind::String, "raw-unverified"},
        {"deliveryMayBeDelayedOrCoalesced", Kind::Boolean, true},
        {"note", Kind::String,
         "Notification receipt is not the physical lock time. Protected-data availability is not equivalent to "
         "screen lock. No display/backlight control APIs are called."}}},

      {"warningTraceSnapshot",
       ORNWarningTraceSnapshot,
       {{"schema", Kind::Integer, 2},
        {"active", Kind::Boolean, false},
        {"epoch", Kind::String, ""},
        {"events", Kind::Array, kEmptyList},
        {"bytes", Kind::Integer, 0},
        {"dropped", Kind::Integer, 0},
        {"routineDroppedForAlerts", Kind::Integer, 0},
        {"duplicates", Kind::Integer, 0},
        {"rateLimited", Kind::Integer, 0},
        {"coordinateCandidateCount", Kind::Integer, 0},
        {"maximumBytes", Kind::Integer, 1572864},
        {"maximumEvents", Kind::Integer, 1500},
        {"signCoordinatesVerified", Kind::Boolean, false},
        {"perChannelSampling", Kind::Object, kEmptyMap},
        {"maximumPayloadChannels", Kind::Integer, 128},
        {"globalRoutinePerSecond", Kind::Integer, 8},
        {"globalPriorityPerSecond", Kind::Integer, 8},
        {"warningKinds", Kind::Object, kEmptyMap},
        {"warningKindBytes", Kind::Integer, 0},
        {"warningKindsDropped", Kind::Integer, 0},
        {"maximumWarningKinds", Kind::Integer, 128},
        {"maximumWarningKindBytes", Kind::Integer, 393216},
        {"sparsePrioritySeconds", Kind::Integer, 1},
        {"sparseRoutineSeconds", Kind::Integer, 10},
        {"catalogIdentity", Kind::String,
         "sanitized-payload groups excluding known distance/current-speed fields; other varying fields can split "
         "groups"},
        {"distinctSignsVerified", Kind::Boolean, false},
        {"coordinatesExcluded", Kind::Boolean, true},
        {"scope", Kind::String, "alert fields without coordinates or image bytes"}}},

      {"warningTraceCounters",
       ORNWarningTraceCounters,
       {{"retainedEvents", Kind::Integer, 0},
        {"coordinateCandidates", Kind::Integer, 0},
        {"lastAcceptedAt", Kind::Float, 0.0},
        {"duplicates", Kind::Integer, 0},
        {"rateLimited", Kind::Integer, 0}}},

      {"pipelineSnapshot",
       ORNPipelineSnapshot,
       {{"schema", Kind::Integer, 1},
        {"active", Kind::Boolean, false},
        {"framesEnqueued", Kind::Integer, 0},
        {"frameSamples", Kind::Array, kEmptyList},
        {"managerMetadata", Kind::Object, kEmptyMap},
        {"warningBreadcrumbs", Kind::Array, kEmptyList},
        {"channelCoverage", Kind::Object, std::nullopt},
        {"renderedFPSMeasured", Kind::Boolean, false},
        {"pixelBytesRead", Kind::Boolean, false},
        {"arbitraryIvarValuesRead", Kind::Boolean, false},
        {"maximumFrameStacks", Kind::Integer, 12},
        {"minimumStackIntervalSeconds", Kind::Integer, 2},
        {"frameDetailSeconds", Kind::Float, 120.0},
        {"countsContinueUntilStop", Kind::Boolean, true},
        {"interpretation", Kind::String,
         "Frame enqueue count is not display FPS. Capture only layers associated with Runner.PiPFloatingManager."}}},

      {"pipelineSnapshotChannelCoverage",
       [] { return ORNPipelineSnapshot().at("channelCoverage"); },
       {{"basicClassAvailable", Kind::Boolean, std::nullopt},
        {"methodClassAvailable", Kind::Boolean, std::nullopt},
        {"catalog", Kind::Object, kEmptyMap},
        {"traffic", Kind::Object, kEmptyMap},
        {"boundaryCalls", Kind::Integer, 0},
        {"entriesDropped", Kind::Integer, 0},
        {"maximumChannels", Kind::Integer, 256},
        {"maximumBoundaries", Kind::Integer, 512},
        {"messengerHooks", Kind::Object, kEmptyMap},
        {"note", Kind::String,
         "Boundary calls are not unique messages; class availability alone does not prove a hook or channel was "
         "used."}}},

      {"pipelineCounters",
       ORNPipelineCounters,
       {{"framesEnqueued", Kind::Integer, 0},
        {"lastFrameAgeSeconds", Kind::Null, nullptr},
        {"warningTrace", Kind::Object, std::nullopt},
        {"renderedFPSMeasured", Kind::Boolean, false},
        {"frameCounterActive", Kind::Boolean, false},
        {"frameDetailActive", Kind::Boolean, false}}},

      {"pipelineCountersWarningTrace",
       [] { return ORNPipelineCounters().at("warningTrace"); },
       {{"retainedEvents", Kind::Integer, 0},
        {"coordinateCandidates", Kind::Integer, 0},
        {"lastAcceptedAt", Kind::Float, 0.0},
        {"duplicates", Kind::Integer, 0},
        {"rateLimited", Kind::Integer, 0}}},

      {"messengerCoverage", ORNMessengerCoverage, {}},

      {"evidenceContext",
       ORNEvidenceContext,
       {{"connection", Kind::Object, Json{{"reportedConnected", nullptr}, {"basis", "not-observed"}}},
        {"gpsCallbackCount", Kind::Integer, 0},
        {"gpsLocationItems", Kind::Integer, 0}}},

      {"evidenceSnapshot",
       ORNEvidenceSnapshot,
       {{"schema", Kind::Integer, 1},
        {"startedAt", Kind::Float, 0.0},
        {"eventsByKind", Kind::Object, kEmptyMap},
        {"retainedBytesByKind", Kind::Object, kEmptyMap},
        {"uiKinds", Kind::Object, kEmptyMap},
        {"uiKindBytes", Kind::Integer, 0},
        {"uiKindsDropped", Kind::Integer, 0},
        {"uiKindIdentityVerified", Kind::Boolean, false},
        {"droppedByKind", Kind::Object, kEmptyMap},
        {"observedObjectCounts", Kind::Object, kEmptyMap},
        {"context", Kind::Object, std::nullopt},
        {"geographicCoordinatesRecorded", Kind::Boolean, false},
        {"imageBytesRecorded", Kind::Boolean, false},
        {"correlation", Kind::String,
         "nearest sampled message in time, not proof of same warning or causal ownership"}}},

      {"evidenceSnapshotContext",
       [] { return ORNEvidenceSnapshot().at("context"); },
       {{"connection", Kind::Object, Json{{"reportedConnected", nullptr}, {"basis", "not-observed"}}},
        {"gpsCallbackCount", Kind::Integer, 0},
        {"gpsLocationItems", Kind::Integer, 0}}},

      {"runtimeEvidenceDiagnostics",
       ORNRuntimeEvidenceDiagnostics,
       {{"warningClassHooked", Kind::Boolean, false},
        {"retainedWarningViews", Kind::Integer, 0},
        {"uiScans", Kind::Integer, 0},
        {"uiNodesRead", Kind::Integer, 0},
        {"gpsDelegateClasses", Kind::Array, kEmptyList},
        {"warningPollSeconds", Kind::Integer, 1},
        {"maximumViews", Kind::Integer, 8},
        {"maximumNodesPerView", Kind::Integer, 64},
        {"softScanBudgetMilliseconds", Kind::Integer, 4},
        {"layoutSampleMinimumIntervalSeconds", Kind::Float, 0.25},
        {"gpsStartedByProbe", Kind::Boolean, false},
        {"flagsChangedByProbe", Kind::Boolean, false},
        {"imageBytesRead", Kind::Boolean, false},
        {"assetNamesTagged", Kind::Integer, 0}}},
  };
}

// The expected zeros, false flags and empty collections hold only while nothing in the process has
// started these subsystems; a test that starts one earlier in the same process would change what
// these cases see.
class NeverStartedReadOut : public testing::TestWithParam<Shape> {};

TEST_P(NeverStartedReadOut, HasTheDocumentedKeysInOrderWithTheirTypesAndValues) {
  const Shape& shape = GetParam();
  const Json actual = shape.readOut();
  ASSERT_TRUE(actual.is_object()) << actual.dump();

  std::vector<std::string> actualKeys;
  // ordered_json yields keys in the order they were inserted, so this keeps the order the read-out
  // wrote them in; the plain json type would sort them by name.
  for (const auto& [key, value] : actual.items()) actualKeys.push_back(key);
  std::vector<std::string> expectedKeys;
  for (const Field& field : shape.fields) expectedKeys.push_back(field.key);
  // Reports missing, extra and misplaced keys together, and goes on to the values. With no
  // expected fields, as for messengerCoverage, this line does all the checking: the key list must
  // be empty.
  EXPECT_THAT(actualKeys, testing::ElementsAreArray(expectedKeys));

  for (const Field& field : shape.fields) {
    SCOPED_TRACE(field.key);
    // at() throws on a missing key, so the case ends here first.
    ASSERT_TRUE(actual.contains(field.key));
    const Json& value = actual.at(field.key);
    // Checked apart from the value, which for startedAt would accept the integer 0 in place of
    // 0.0.
    EXPECT_TRUE(hasKind(value, field.kind)) << value.dump();
    if (field.value) {
      // Objects of ordered_json are equal only with their keys in the same order, so connection
      // must have reportedConnected before basis.
      EXPECT_EQ(value, *field.value);
    }
  }
}

// GoogleTest takes only letters, digits and underscores here, and each name once; the lockSnapshot
// row ends its test's name in /lockSnapshot.
std::string shapeName(const testing::TestParamInfo<Shape>& shape) { return shape.param.name; }

INSTANTIATE_TEST_SUITE_P(Subsystems, NeverStartedReadOut, testing::ValuesIn(shapes()), shapeName);

}  // namespace
