// The event store and the view setter: fingerprints and duplicates, trimming, stacks for the first
// keys, the count and byte budgets that give up routine events first, warning kinds, and the
// read-error path of a payload whose reading raises.

#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "pipeline/pipeline.h"
#include "platform/json/serialize.h"
#include "platform/runtime/runtime.h"
#include "warning/warning_trace_state.h"
#include "warning_fixture.h"

namespace orn::warning::testing {
namespace {

class Store : public WarningTraceTest {
 protected:
  // A payload distinct for each `index`, with `copies` alerts; routine payloads hold them under a
  // speed key, which is alert data that carries no alerts.
  static Id payloadOf(int index, bool withAlerts, std::size_t copies) {
    const Id alert = dictionary({{"id", integer(index)}, {"iconPath", text(plainText(copies > 1 ? 128 : 1, 'p'))}});
    const Id list = array(std::vector<Id>(copies, alert));
    return withAlerts ? dictionary({{"alerts", list}}) : dictionary({{"data", dictionary({{"speed", list}})}});
  }
  // Sends `count` such payloads on 100 channels at eight a second, within every rate.
  static void fill(int count, bool withAlerts, std::size_t copies = 1) {
    for (int index = 0; index < count; ++index) {
      ORNWarningTracePayload("fill/" + std::to_string(index % 100), "update", payloadOf(index, withAlerts, copies).get());
      advance(0.125);
    }
  }
  static std::uint64_t counter(const char* name) { return snapshot()[name].get<std::uint64_t>(); }
};

TEST_F(Store, TheSamePayloadTwiceOnAKeyIsADuplicateButNotAfterAnotherOne) {
  const Id camera = dictionary({{"alerts", array({dictionary({{"type", text("camera")}})})}});
  const Id sign = dictionary({{"alerts", array({dictionary({{"type", text("sign")}})})}});
  for (const Id& payload : {camera, camera, sign, camera}) {
    ORNWarningTracePayload("halvora/alerts", "update", payload.get());
    advance(1.0);
  }
  EXPECT_EQ(events().size(), 3U);
  EXPECT_EQ(counter("duplicates"), 1U);
  ORNWarningTracePayload("halvora/alerts", "other", camera.get());
  EXPECT_EQ(events().size(), 4U) << "another method is another key";
}

TEST_F(Store, ALargeEventIsTrimmedToACompactExample) {
  std::vector<Id> alerts;
  for (int index = 0; index < 20; ++index) {
    alerts.push_back(dictionary({{"id", integer(index)}, {"iconPath", text(plainText(128, 'a'))},
                                 {"imagePath", text(plainText(128, 'b'))}, {"distanceText", text(plainText(128, 'c'))},
                                 {"category", text(plainText(128, 'd'))}, {"signCode", text(plainText(128, 'e'))}}));
  }
  ORNWarningTracePayload("halvora/alerts", "update", dictionary({{"alerts", array(alerts)}}).get());
  const ordered_json stored = events();
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0]["truncated"], true);
  EXPECT_EQ(stored[0]["alerts"]["alerts"].size(), 4U);
  EXPECT_LE(stored[0]["alerts"]["alerts"][0].size(), 12U);
  EXPECT_EQ(counter("dropped"), 0U);
}

TEST_F(Store, OnlyTheFirstEventOfEachOfTheFirstTwelveKeysGetsAStack) {
  for (int key = 0; key < 13; ++key) {
    ORNWarningTracePayload("halvora/alerts", "m" + std::to_string(key), payloadOf(key, true, 1).get());
    advance(1.0);
  }
  ORNWarningTracePayload("halvora/alerts", "m0", payloadOf(99, true, 1).get());
  const ordered_json stored = events();
  ASSERT_EQ(stored.size(), 14U);
  for (int index = 0; index < 12; ++index) EXPECT_TRUE(stored[index].contains("stack")) << index;
  EXPECT_FALSE(stored[12].contains("stack")) << "the thirteenth key";
  EXPECT_FALSE(stored[13].contains("stack")) << "the second event of the first key";
}

TEST_F(Store, AFullListGivesUpItsOldestRoutineEvent) {
  fill(1500, false);
  ASSERT_EQ(events().size(), 1500U);
  const ordered_json oldest = events()[0];
  fill(1, false);
  EXPECT_EQ(events().size(), 1500U);
  EXPECT_EQ(counter("dropped"), 1U);
  EXPECT_NE(events()[0], oldest);
}

TEST_F(Store, WhenOnlyAlertEventsAreLeftARoutineEventIsRefusedAndAnAlertEventReplacesTheOldest) {
  fill(1500, true);
  ASSERT_EQ(events().size(), 1500U);
  const ordered_json oldest = events()[0];
  ORNWarningTracePayload("fresh/routine", "update", dictionary({{"data", dictionary({{"speed", dictionary({{"id", integer(1)}})}})}}).get());
  EXPECT_EQ(counter("routineDroppedForAlerts"), 1U);
  EXPECT_EQ(counter("dropped"), 0U);
  advance(1.0);
  ORNWarningTracePayload("fresh/alerts", "update", dictionary({{"alerts", array({text("x")})}}).get());
  EXPECT_EQ(counter("dropped"), 1U);
  EXPECT_EQ(events().size(), 1500U);
  EXPECT_NE(events()[0], oldest);
}

TEST_F(Store, TheByteBudgetKeepsTheListUnderOneAndAHalfMebibytes) {
  fill(450, false, 24);  // about 4 KB each
  const ordered_json after = snapshot();
  EXPECT_LE(after["bytes"].get<std::uint64_t>(), 1572864U);
  EXPECT_GT(after["bytes"].get<std::uint64_t>(), 1572864U - 12288U);
  EXPECT_LT(after["events"].size(), 450U);
  EXPECT_EQ(after["dropped"].get<std::uint64_t>() + after["events"].size(), 450U);
  std::uint64_t total = 0;
  for (const auto& event : after["events"]) total += nlohmann::ordered_json(event).dump().size();
  EXPECT_EQ(total, after["bytes"].get<std::uint64_t>()) << "bytes is the stored JSON of the listed events";
}

TEST_F(Store, AlertsThatDifferOnlyInDistanceAndHeadingAreOneKind) {
  const auto payload = [](double distance, int heading) {
    return dictionary({{"alerts", array({dictionary({{"type", text("camera")}, {"distance", number(distance)},
                                                     {"heading", integer(heading)}})})}});
  };
  ORNWarningTracePayload("halvora/alerts", "update", payload(300, 90).get());
  advance(1.0);
  ORNWarningTracePayload("halvora/alerts", "update", payload(120, 95).get());
  const ordered_json kinds = snapshot()["warningKinds"];
  ASSERT_EQ(kinds.size(), 1U);
  const ordered_json& kind = kinds.begin().value();
  EXPECT_EQ(kinds.begin().key().size(), 64U);
  EXPECT_EQ(kind["occurrences"], 2U);
  EXPECT_EQ(kind["channel"], "halvora/alerts");
  EXPECT_EQ(kind["firstExample"]["alerts"][0]["distance"], 300.0);
  EXPECT_EQ(kind["latestExample"]["alerts"][0]["distance"], 120.0);
  EXPECT_EQ(snapshot()["warningKindBytes"], kind["storedBytes"]);
}

// The store counts an event's bytes, and a kind record's "storedBytes", without writing their
// JSON again; the counts must still be those of the texts.
TEST_F(Store, StoredBytesAreTheLengthsOfTheStoredTexts) {
  const auto generation = [] {
    std::lock_guard lock(warningTraceLock());
    return warningTraceState().generation;
  };
  const auto withAlerts = [](ordered_json alerts) {
    return ordered_json{{"kind", "channel"}, {"channel", "halvora/\"alerts\" \xC3\xA9"}, {"alerts", std::move(alerts)},
                        {"coordinateCandidates", ordered_json::array()}, {"priorityAlert", true}};
  };
  const ordered_json events[] = {
      {{"kind", "channel"}},
      {{"kind", "read-error"}, {"at", "replaced by the store"}, {"objectSummary", {{"class", "Ta\tb\\"}}}},
      withAlerts({{"alerts", {{{"type", "camera \"x\"\n"}, {"distance", 120.5}, {"id", -7}}}}}),
      withAlerts({{"alerts", {{{"type", "camera \"x\"\n"}, {"distance", 99.25}, {"id", -7}}}}}),
      withAlerts({{"sign\xE2\x82\xAC", "\xF0\x9F\x9A\x97 C\xC3\xB2n"}, {"bad\xFF", std::string("a\xC3")}}),
      withAlerts({{"n", std::numeric_limits<std::uint64_t>::max()}, {"m", std::numeric_limits<std::int64_t>::min()},
                  {"tiny", 5e-324}, {"huge", 1e300}, {"nan", std::numeric_limits<double>::quiet_NaN()},
                  {"zero", -0.0}, {"flag", false}, {"none", nullptr}}),
      withAlerts(ordered_json::array({1, "two", ordered_json::array()})),
  };
  ordered_json previousKinds = ordered_json::object();
  for (std::size_t index = 0; index < std::size(events); ++index) {
    const std::uint64_t before = counter("bytes");
    ORNWarningTraceStore(events[index], "key/" + std::to_string(index % 3), generation());
    const ordered_json after = snapshot();
    ASSERT_EQ(after["events"].size(), index + 1);
    EXPECT_EQ(counter("bytes") - before, orn::json::dumpCompact(after["events"].back()).size()) << index;
    for (const auto& [kind, record] : after["warningKinds"].items()) {
      ordered_json measured = record;
      if (previousKinds.contains(kind)) {
        if (previousKinds[kind]["occurrences"] == record["occurrences"]) continue;
        measured["storedBytes"] = previousKinds[kind]["storedBytes"];
      } else {
        measured.erase("storedBytes");
      }
      EXPECT_EQ(record["storedBytes"], orn::json::dumpCompact(measured).size()) << index;
    }
    previousKinds = after["warningKinds"];
  }
  EXPECT_EQ(snapshot()["warningKinds"].size(), 4U) << "two of the alert events differ only in distance";
}

TEST_F(Store, EventsOfAClosedScopeOrAnOlderGenerationAreDiscardedUncounted) {
  ordered_json before = snapshot();
  ORNWarningTraceStore({{"kind", "channel"}}, "old/key", 0);
  ORNWarningTraceSetScope(false, "");
  ORNWarningTraceStore({{"kind", "channel"}}, "closed/key", 1'000'000);
  ordered_json after = snapshot();
  before.erase("active");
  after.erase("active");
  EXPECT_EQ(after, before);
}

TEST_F(Store, ViewSettersAreKeptOncePerSecondWithoutTheirValues) {
  const Id view = runtime::make<runtime::Object>(modelClass("Runner.WarningAlertView"));
  for (int call = 0; call < 10; ++call) {
    ORNWarningTraceSetter(view.get(), "setDistanceText:", text("Còn 300 m ok").get());
    advance(0.09);
  }
  ordered_json stored = events();
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(snapshot()["rateLimited"], 9U);
  EXPECT_EQ(stored[0]["kind"], "warning-view-setter");
  EXPECT_EQ(stored[0]["class"], "Runner.WarningAlertView");
  EXPECT_EQ(stored[0]["trigger"], "setDistanceText:");
  EXPECT_EQ(stored[0]["textLength"], 12U);
  EXPECT_FALSE(stored[0].contains("valueClass"));

  advance(1.0);
  ORNWarningTraceSetter(view.get(), "setIcon:", nullptr);
  advance(1.0);
  ORNWarningTraceSetter(view.get(), "setImage:", view.get());
  stored = events();
  ASSERT_EQ(stored.size(), 3U);
  EXPECT_FALSE(stored[1].contains("textLength"));
  EXPECT_FALSE(stored[1].contains("valueClass"));
  EXPECT_EQ(stored[2]["valueClass"], "Runner.WarningAlertView");
}

// Getters that raise: the runtime's exception (the reader records it) and a C++ exception of the
// host's own (the trace falls back to its read-error event).
runtime::Object* raisesRuntimeException(runtime::Object*, runtime::SEL) {
  throw runtime::Exception(runtime::kInternalInconsistencyException, "host model broken");
}
runtime::Object* raisesHostException(runtime::Object*, runtime::SEL) { throw std::runtime_error("host model broken"); }

TEST_F(Store, APayloadWhoseGetterRaisesNeverRaisesToTheHost) {
  constexpr std::string_view kHostImage = "/test/Runner.app/Runner";
  runtime::Class* runtimeRaising = runtime::lookUpOrRegisterClass("Runner.RaisingAlertModel", runtime::rootClass(), kHostImage);
  runtimeRaising->addMethod("distance", &raisesRuntimeException, "@16@0:8");
  runtime::Class* hostRaising = runtime::lookUpOrRegisterClass("Runner.ThrowingAlertModel", runtime::rootClass(), kHostImage);
  hostRaising->addMethod("distance", &raisesHostException, "@16@0:8");

  EXPECT_NO_THROW(ORNWarningTracePayload("halvora/alerts", "update",
                                         runtime::make<runtime::Object>(runtimeRaising).get()));
  advance(1.0);
  EXPECT_NO_THROW(ORNWarningTracePayload("halvora/alerts", "update",
                                         runtime::make<runtime::Object>(hostRaising).get()));
  const ordered_json stored = events();
  ASSERT_EQ(stored.size(), 2U);
  EXPECT_EQ(stored[0]["kind"], "channel");
  EXPECT_EQ(stored[0]["alerts"]["fieldReads"]["distance"]["status"], "getter-threw");
  EXPECT_EQ(stored[1]["kind"], "read-error");
  EXPECT_EQ(stored[1]["priorityAlert"], false);
  EXPECT_EQ(stored[1]["objectSummary"]["class"], "Runner.ThrowingAlertModel");
  EXPECT_EQ(stored[1]["objectSummary"]["readStatus"], "payload-read-exception");
  EXPECT_EQ(sampling("halvora/alerts")["admitted"], 2U) << "the read-error path counts nothing more";
}

TEST_F(Store, StoredEventsLeaveBreadcrumbsWithTheChannelCatalog) {
  ORNStartPipelineForDuration("breadcrumbs", 900);  // opens a scope of its own
  ORNWarningTracePayload("halvora/alerts", "update", dictionary({{"alerts", array({text("x")})}}).get());
  const ordered_json crumbs = ORNPipelineSnapshot()["warningBreadcrumbs"];
  ORNStopPipeline();
  ASSERT_EQ(crumbs.size(), 1U);
  const ordered_json crumb = ordered_json::parse(crumbs[0].get<std::string>());
  EXPECT_EQ(crumb["source"], "halvora/alerts/update");
  EXPECT_EQ(crumb["kind"], "channel");
  EXPECT_EQ(crumb["hasAlertFields"], true);
  EXPECT_EQ(crumb["coordinateCandidates"], ordered_json::array());
}

}  // namespace
}  // namespace orn::warning::testing
