// The channel catalog and the boundary traffic: what is kept about channels and the calls across
// them, and which payloads go on to the warning trace and the connection evidence. The warning
// trace is the real one, read through its snapshot; this executable defines the connection
// evidence's receiver itself, so the probe's library calls this recorder instead.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "evidence/evidence.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/flutter/method_call.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"
#include "warning/warning_trace.h"

namespace {

struct Handed {
  std::string channel;
  std::string label;  // the method or direction, for the warning trace
};

// A function-local static lets the free receiver below and the tests share one list. It lives as
// long as the process, so the fixture clears it before each test.
std::vector<Handed>& connections() {
  static std::vector<Handed> calls;
  return calls;
}

// The payloads that reached the warning trace and were stored: their channels and methods.
std::vector<Handed> traced() {
  std::vector<Handed> payloads;
  // The snapshot gets a name because the loop walks a part of it, and a temporary would be gone
  // before the first step.
  const nlohmann::ordered_json snapshot = ORNWarningTraceSnapshot();
  for (const auto& event : snapshot["events"]) {
    payloads.push_back({event["channel"].get<std::string>(), event["method"].get<std::string>()});
  }
  return payloads;
}

}  // namespace

// It stands outside the unnamed namespace because it needs external linkage for the library's
// calls to bind to it. The object is ignored and the label stays empty, so the tests can check
// only the channel's name and the order of arrival.
void ORNEvidenceConnection(std::string_view channel, orn::runtime::Object*) {
  connections().push_back({std::string(channel), ""});
}

namespace {

using nlohmann::ordered_json;
using orn::runtime::Id;
using orn::runtime::Object;
namespace foundation = orn::foundation;

// Reuses a class that is already registered under the name, so a test can ask for the same class
// repeatedly.
orn::runtime::Class* channelClass(const char* name) {
  orn::runtime::Class* cls = orn::runtime::lookUpClass(name);
  return cls != nullptr ? cls : orn::runtime::registerClass(name, orn::runtime::rootClass(), "/test/Flutter");
}

Id newChannel(const char* className = "TestMethodChannel") { return orn::runtime::make<Object>(channelClass(className)); }

Id text(std::string_view value) { return orn::runtime::make<foundation::String>(value); }

Id dictionary() { return orn::runtime::make<foundation::Dictionary>(std::vector<foundation::Dictionary::Entry>{{text("type"), text("camera")}}); }

Id arrayOf(Id element) { return orn::runtime::make<foundation::Array>(std::vector<Id>{std::move(element)}); }

// Each test runs inside a live run of 900 seconds on a freshly reset dispatch layer. The catalog
// of names outlasts a run, so tests use channel names of their own or, where the size matters,
// start from what is already there.
class ChannelCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    orn::dispatch::resetForTesting();
    connections().clear();
    // A measurement of its own for each test, so that the warning trace starts empty.
    ORNStartPipelineForDuration(::testing::UnitTest::GetInstance()->current_test_info()->name(), 900);
  }
  void TearDown() override {
    // The run is stopped while the clock and queue it was started on are still in place; only then
    // are they reset.
    ORNStopPipeline();
    orn::dispatch::resetForTesting();
  }

  // Takes a new snapshot on every call, so a value read earlier does not follow later traffic.
  static ordered_json coverage() { return ORNPipelineSnapshot()["channelCoverage"]; }
  // The key is the channel, a slash and the direction, as in "route/wire/wire-in". An unknown key
  // gives null, so an expectation on one of its fields fails instead of throwing.
  static ordered_json traffic(const std::string& key) { return coverage()["traffic"].value(key, ordered_json()); }
};

TEST_F(ChannelCatalog, NamesEveryTaggedChannelOnceWithItsFirstClassAndHandlerState) {
  Id first = newChannel("FirstChannelClass");
  Id second = newChannel("SecondChannelClass");
  ORNTagChannel(first.get(), "halvora/catalog-once");
  // The second channel has the same name but another class. The record must keep the class of the
  // first one, while both objects still count as tagged.
  ORNTagBasicChannel(second.get(), "halvora/catalog-once");
  ORNChannelHandlerInstalled(first.get(), true);
  // The later report replaces the earlier one, which is why the record ends with false.
  ORNChannelHandlerInstalled(first.get(), false);
  ORNChannelHandlerInstalled(newChannel().get(), true);  // untagged: ignored

  const ordered_json record = coverage()["catalog"]["halvora/catalog-once"];
  // The ordered JSON type compares objects with their key order, so this pins the order of the
  // three fields as well as their values.
  EXPECT_EQ(record, (ordered_json{{"name", "halvora/catalog-once"}, {"class", "FirstChannelClass"}, {"handlerPresent", false}}));
  EXPECT_TRUE(ORNWarningChannel(first.get()));
  EXPECT_TRUE(ORNBasicChannel(second.get()));
  EXPECT_FALSE(ORNWarningChannel(newChannel().get()));
  EXPECT_FALSE(ORNWarningChannel(nullptr));

  // A refused name must leave no tag on the object. The two cases are the empty name and one of
  // 257 characters.
  for (const std::string& refused : {std::string(), std::string(257, 'n')}) {
    Id channel = newChannel();
    ORNTagChannel(channel.get(), refused);
    EXPECT_FALSE(ORNWarningChannel(channel.get())) << refused.size();
  }
}

TEST_F(ChannelCatalog, KeepsAtMost256NamesAcrossRunsAndCountsNoRefusal) {
  std::vector<Id> channels;
  // Earlier tests in the same process may have left names behind, so the loop fills only the rest:
  // with 3 names present it adds "filler/3" to "filler/255", which makes 256.
  for (std::size_t index = coverage()["catalog"].size(); index < 256; ++index) {
    channels.push_back(newChannel());
    ORNTagChannel(channels.back().get(), "filler/" + std::to_string(index));
  }
  channels.push_back(newChannel());
  ORNTagChannel(channels.back().get(), "filler/one-too-many");
  // The size is read in the following run, so this also shows that the names outlive the run that
  // tagged them.
  ORNStartPipelineForDuration("next", 900);
  const ordered_json catalog = coverage();
  EXPECT_EQ(catalog["catalog"].size(), 256U);
  EXPECT_FALSE(catalog["catalog"].contains("filler/one-too-many"));
  EXPECT_EQ(catalog["entriesDropped"], 0U);
}

TEST_F(ChannelCatalog, CountsCallsPerNameAndDirectionWithTheLastPayloadsShape) {
  Id channel = newChannel();
  ORNTagBasicChannel(channel.get(), "route/traffic");
  // A null payload is still a call: it is counted, its class reads "nil", and both sizes are null
  // instead of 0.
  ORNObserveBasic(channel.get(), "basic-out", nullptr);
  ordered_json record = traffic("route/traffic/basic-out");
  EXPECT_EQ(record["calls"], 1U);
  EXPECT_EQ(record["payloadClass"], "nil");
  EXPECT_TRUE(record["bytes"].is_null());
  EXPECT_TRUE(record["containerCount"].is_null());

  // The same key is used again, so the count goes to 2 while class and size are replaced by those
  // of the new payload, 5 bytes.
  ORNObserveBasic(channel.get(), "basic-out", orn::runtime::make<foundation::Data>(std::vector<std::byte>(5)).get());
  record = traffic("route/traffic/basic-out");
  EXPECT_EQ(record["calls"], 2U);
  EXPECT_EQ(record["payloadClass"], "NSData");
  EXPECT_EQ(record["bytes"], 5U);

  // The wire call takes the channel's name directly and needs no tagged object. The array's single
  // element gives a container count of 1.
  ORNObserveWire("route/wire", "wire-in", arrayOf(text("a")).get());
  record = traffic("route/wire/wire-in");
  EXPECT_EQ(record["containerCount"], 1U);
  // The time is wall-clock time, so it is compared with a tolerance of one second.
  EXPECT_NEAR(record["lastAt"].get<double>(), orn::dispatch::wallSeconds(), 1.0);
  // Two basic calls and one wire call make 3; the total runs over all channels and directions.
  EXPECT_EQ(coverage()["boundaryCalls"], 3U);

  ORNObserveWire("route/wire", std::string(49, 'd'), nullptr);  // direction too long: not counted
  EXPECT_EQ(coverage()["boundaryCalls"], 3U);
}

TEST_F(ChannelCatalog, After512KeysNewKeysAreDroppedAndKnownKeysStillCount) {
  for (int index = 0; index < 512; ++index) ORNObserveWire("wire/" + std::to_string(index), "wire-out", nullptr);
  // The table is full with keys 0 to 511, so this key and the next find no room, while "wire/0" is
  // already known and goes on counting.
  ORNObserveWire("wire/512", "wire-out", nullptr);
  ORNObserveWire("wire/513", "wire-out", nullptr);
  ORNObserveWire("wire/0", "wire-out", nullptr);
  const ordered_json result = coverage();
  EXPECT_EQ(result["traffic"].size(), 512U);
  EXPECT_EQ(result["entriesDropped"], 2U);
  // Dropped keys still count as boundary calls: 512 first calls, 2 dropped ones and 1 repeat make
  // 515.
  EXPECT_EQ(result["boundaryCalls"], 515U);
  EXPECT_EQ(result["traffic"]["wire/0/wire-out"]["calls"], 2U);

  ORNStartPipelineForDuration("next", 900);
  EXPECT_TRUE(coverage()["traffic"].empty()) << "traffic belongs to its run";
}

TEST_F(ChannelCatalog, NothingIsCountedOutsideALiveRun) {
  Id channel = newChannel();
  ORNTagChannel(channel.get(), "halvora/idle");
  // The channel was tagged while the run was live, so the stopped run is the only reason left for
  // ignoring the calls below.
  ORNStopPipeline();
  ORNObserveMethod(channel.get(), "anything", dictionary().get());
  ORNObserveWire("halvora/idle", "wire-out", nullptr);
  EXPECT_EQ(coverage()["boundaryCalls"], 0U);
  EXPECT_TRUE(connections().empty());
  EXPECT_TRUE(traced().empty());
}

TEST_F(ChannelCatalog, ConnectionReportsGoToTheConnectionEvidenceButNotTheirReplies) {
  Id basic = newChannel();
  ORNTagBasicChannel(basic.get(), "dev.halvora.CarPlayApi.connectedStatusChanged");
  // Here the channel's name marks the connection report, while for the method channel below it is
  // the method's name. The reply on the same basic channel differs only in its direction and must
  // not be handed on.
  ORNObserveBasic(basic.get(), "basic-out", text("connected").get());
  ORNObserveBasic(basic.get(), "basic-out-reply", text("ok").get());
  Id method = newChannel();
  ORNTagChannel(method.get(), "halvora/car");
  ORNObserveMethod(method.get(), "connectedStatusChanged", dictionary().get());

  ASSERT_EQ(connections().size(), 2U);
  EXPECT_EQ(connections()[0].channel, "dev.halvora.CarPlayApi.connectedStatusChanged");
  EXPECT_EQ(connections()[1].channel, "halvora/car");
  // The dictionary on "halvora/car" would otherwise qualify for the trace, so an empty trace shows
  // that a connection report takes the other path alone.
  EXPECT_TRUE(traced().empty()) << "a connection report is not a warning";
}

// The payload is a function, not an object, so it is built inside the running test instead of when
// the parameters are registered. The name becomes the test's suffix and must be a valid, unique
// identifier part.
struct TraceCase {
  const char* name;
  const char* channel;
  Id (*payload)();
  bool traced;
};

class WarningTraceGate : public ChannelCatalog, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(WarningTraceGate, HandsOnlyTraceablePayloadsOfKeywordChannels) {
  Id channel = newChannel();
  ORNTagBasicChannel(channel.get(), GetParam().channel);
  ORNObserveBasic(channel.get(), "basic-out", GetParam().payload().get());
  // Counting comes before and apart from the trace decision, so it must hold for the refused cases
  // too.
  EXPECT_EQ(traffic(std::string(GetParam().channel) + "/basic-out")["calls"], 1U) << "always counted";
  const auto payloads = traced();
  EXPECT_EQ(!payloads.empty(), GetParam().traced);
  if (GetParam().traced) {
    EXPECT_EQ(payloads[0].channel, GetParam().channel);
    EXPECT_EQ(payloads[0].label, "basic-out");
  }
}

// Channel and payload must both qualify. The keyword is matched without regard to case. Arrays are
// looked into to a limited depth: a dictionary inside two arrays is handed on, inside three it is
// not. Strings, numbers and an empty dictionary are refused, but an object of an unrelated class
// passes.
INSTANTIATE_TEST_SUITE_P(
    Payloads, WarningTraceGate,
    ::testing::Values(TraceCase{"DictionaryOnHalvoraChannel", "app.halvora/alerts", &dictionary, true},
                      TraceCase{"KeywordInAnyCase", "app.HALVORA/alerts", &dictionary, true},
                      TraceCase{"PipChannel", "native/PiP", &dictionary, true},
                      TraceCase{"OtherChannel", "maps/tiles", &dictionary, false},
                      TraceCase{"StringPayload", "app.halvora/alerts", [] { return text("abc"); }, false},
                      TraceCase{"EmptyDictionary", "app.halvora/alerts",
                                [] { return Id(orn::runtime::make<foundation::Dictionary>()); }, false},
                      TraceCase{"TwoNestedArrays", "app.halvora/alerts", [] { return arrayOf(arrayOf(dictionary())); }, true},
                      TraceCase{"ThreeNestedArrays", "app.halvora/alerts",
                                [] { return arrayOf(arrayOf(arrayOf(dictionary()))); }, false},
                      TraceCase{"Number", "app.halvora/alerts", [] { return Id(foundation::Number::of(3)); }, false},
                      TraceCase{"OtherObject", "app.halvora/alerts", [] { return newChannel(); }, true}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

TEST_F(ChannelCatalog, IncomingCallsAreReadThroughTheCallObject) {
  Id channel = newChannel();
  ORNTagChannel(channel.get(), "halvora/calls");
  const auto call = orn::flutter::MethodCall::create(orn::runtime::make<foundation::String>("alertsUpdated"), dictionary());
  ORNObserveCall(call.get(), channel.get());
  // Traffic is filed under the fixed direction "method-boundary", whatever the method; the
  // method's own name appears only as the trace's label.
  EXPECT_EQ(traffic("halvora/calls/method-boundary")["payloadClass"], "NSDictionary");
  const auto payloads = traced();
  ASSERT_EQ(payloads.size(), 1U);
  EXPECT_EQ(payloads[0].label, "alertsUpdated");

  ORNObserveCall(call.get(), nullptr);  // the channel is gone
  ORNObserveCall(nullptr, channel.get());
  ORNObserveCall(newChannel().get(), channel.get());  // not a method call
  // None of the three incomplete calls is counted, so the total stays at the one valid call.
  EXPECT_EQ(coverage()["boundaryCalls"], 1U);
}

// Returns an autoreleased object, as a getter does, so the caller does not own the result.
Object* methodIsANumber(Object*, orn::runtime::SEL) { return orn::runtime::autoreleased(foundation::Number::of(7)); }

// A call object of the host's whose method is a number.
Id callWithNumberMethod() {
  orn::runtime::Class* cls = channelClass("TestNumberMethodCall");
  // The class stays registered after the first use, so the method is added only when it is not
  // there yet. The encoding describes an object result and the two hidden arguments, the receiver
  // at offset 0 and the selector at 8.
  if (cls->ownMethod(orn::runtime::sel("method")) == nullptr) cls->addMethod("method", &methodIsANumber, "@16@0:8");
  return orn::runtime::make<Object>(cls);
}

// The empty text is a method name like any other; a method that is not a string is none.
TEST_F(ChannelCatalog, AnEmptyMethodNameIsCountedAndAMethodThatIsNoStringIsNot) {
  Id channel = newChannel();
  ORNTagChannel(channel.get(), "halvora/methods");
  // An empty view is a present name without characters, while the missing optional on the next
  // line is no name at all. Only the first is counted.
  ORNObserveMethod(channel.get(), std::string_view(), dictionary().get());
  ORNObserveMethod(channel.get(), std::nullopt, dictionary().get());
  EXPECT_EQ(traffic("halvora/methods/method-boundary")["calls"], 1U);
  const auto payloads = traced();
  ASSERT_EQ(payloads.size(), 1U);
  EXPECT_EQ(payloads[0].label, "");

  const auto emptyCall = orn::flutter::MethodCall::create(orn::runtime::make<foundation::String>(""), dictionary());
  ORNObserveCall(emptyCall.get(), channel.get());
  ORNObserveCall(callWithNumberMethod().get(), channel.get());
  // The empty name read from a call object adds the second call; the call whose method is a number
  // adds nothing.
  EXPECT_EQ(traffic("halvora/methods/method-boundary")["calls"], 2U);
  EXPECT_EQ(coverage()["boundaryCalls"], 2U);
}

TEST_F(ChannelCatalog, KeepsTheLast16BreadcrumbsOfTheLiveRun) {
  // Seventeen crumbs exceed the limit by one, so "crumb 0" falls out and "crumb 1" becomes the
  // oldest.
  for (int index = 0; index < 17; ++index) ORNWarningBreadcrumb("warning-data-probe", "crumb " + std::to_string(index));
  // A missing text must not take a place, or "crumb 16" would no longer be the last.
  ORNWarningBreadcrumb("warning-data-probe", std::nullopt);
  ordered_json crumbs = ORNPipelineSnapshot()["warningBreadcrumbs"];
  ASSERT_EQ(crumbs.size(), 16U);
  EXPECT_EQ(crumbs.front(), "crumb 1");
  EXPECT_EQ(crumbs.back(), "crumb 16");

  // This reaches the deadline of the 900-second run. Later crumbs are refused, but those already
  // kept can still be read.
  orn::dispatch::advanceVirtualTime(900);
  ORNWarningBreadcrumb("warning-data-probe", "after the deadline");
  EXPECT_EQ(ORNPipelineSnapshot()["warningBreadcrumbs"].back(), "crumb 16");
}

}  // namespace
