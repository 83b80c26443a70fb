// The event store and the view setter: fingerprints and duplicates, trimming, stacks for the first
// keys, the count and byte budgets that give up routine events first, warning kinds, and the
// read-error path of a payload whose reading raises.

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/json/serialize.h"
#include "platform/kernel/loader.h"
#include "platform/runtime/runtime.h"
#include "support/gate.h"
#include "warning/warning_trace_state.h"
#include "warning_fixture.h"

namespace orn::warning::testing {
namespace {

// Fixture for the tests below. They send payloads through ORNWarningTracePayload, or ready events
// through ORNWarningTraceStore, and read the outcome from the snapshot. Time moves only through
// advance, so rates and timestamps are exact.
class Store : public WarningTraceTest {
 protected:
  // A payload distinct for each `index`, with `copies` alerts; routine payloads hold them under a
  // speed key, which is alert data that carries no alerts.
  static Id payloadOf(int index, bool withAlerts, std::size_t copies) {
    const Id alert = copies > 1 ? largeAlert(index) : dictionary({{"id", integer(index)}, {"iconPath", text("p")}});
    // The list repeats one Id, so the copies add stored text without making further objects.
    // Payloads differ from each other by the id alone, which is enough to give each its own
    // fingerprint.
    const Id list = array(std::vector<Id>(copies, alert));
    return withAlerts ? dictionary({{"alerts", list}}) : dictionary({{"data", dictionary({{"speed", list}})}});
  }
  // An alert made of the longest texts the sanitizer keeps: 32-character code words.
  static Id largeAlert(int index) {
    std::vector<foundation::Dictionary::Entry> fields{{text("id"), integer(index)}};
    for (const char* field : {"iconPath", "imagePath", "iconName", "icon", "imageId", "signCode", "category"}) {
      // The text repeats the second letter of the field's name, 'c' for iconPath and 'm' for
      // imagePath, at the full 32 characters.
      fields.emplace_back(text(field), text(std::string(32, field[1])));
    }
    return runtime::make<foundation::Dictionary>(std::move(fields));
  }
  // Sends `count` such payloads on 100 channels at eight a second, within every rate.
  static void fill(int count, bool withAlerts, std::size_t copies = 1) {
    for (int index = 0; index < count; ++index) {
      // One round of the 100 channels takes 100 * 0.125 = 12.5 seconds, so a channel is heard once
      // in that time. A hundred keys also stay below the limit of 256 keys.
      ORNWarningTracePayload("fill/" + std::to_string(index % 100), "update", payloadOf(index, withAlerts, copies).get());
      advance(0.125);
    }
  }
  static std::uint64_t counter(const char* name) { return snapshot()[name].get<std::uint64_t>(); }
  // The current generation, read under the lock as shared state. ORNWarningTraceStore takes it as
  // proof that an event was admitted in the epoch that is still open.
  static std::uint64_t generation() {
    std::lock_guard lock(warningTraceLock());
    return warningTraceState().generation;
  }

  // An event that carries alerts, of the warning kind named by `type`, from `channel`.
  static ordered_json alertEvent(const std::string& type, const std::string& channel = "c") {
    return {{"kind", "channel"}, {"channel", channel}, {"alerts", {{"type", type}}}, {"priorityAlert", true}};
  }
  // The length of the record that `event` makes when it begins its kind, stored now (the virtual
  // wall clock stands still between the test's steps).
  static std::size_t newKindRecordLength(const ordered_json& event) {
    const double at = orn::dispatch::wallSeconds();
    // Holds the fields of a first record, with "storedBytes" left out because the store measures
    // the record before adding it. A field added to the store's record must be added here too, or
    // the lengths asked for below will be off.
    const ordered_json record = {{"firstAt", at},     {"channel", event["channel"]}, {"firstExample", event["alerts"]},
                                 {"occurrences", 1}, {"lastAt", at},                {"latestExample", event["alerts"]}};
    return orn::json::dumpCompact(record).size();
  }
  // An event of the kind `name` whose new kind record is exactly `length` bytes long: its type is
  // padded (it appears twice in the record), and its channel takes one character more for an odd
  // remainder.
  static ordered_json alertEventWithKindRecordOf(const std::string& name, std::size_t length) {
    // One more 'p' adds two bytes, one in each example, so padding alone reaches just every second
    // length. If the base were 201 and the target 8192, the remainder 7991 would be odd; channel
    // "cc" makes the base 202, and 7990 / 2 = 3995 letters fill it.
    for (const std::string channel : {"c", "cc"}) {
      const std::size_t base = newKindRecordLength(alertEvent(name, channel));
      if (base > length || (length - base) % 2 != 0) continue;
      ordered_json event = alertEvent(name + std::string((length - base) / 2, 'p'), channel);
      EXPECT_EQ(newKindRecordLength(event), length);
      return event;
    }
    // Reached only when the unpadded record is already too long, since one of the two channels
    // always leaves an even remainder.
    ADD_FAILURE() << "no event makes a kind record of " << length << " bytes";
    return {};
  }
  static ordered_json kinds() { return snapshot()["warningKinds"]; }
};

// An event is compared with the last one stored on its key, not with the whole history. Of camera,
// camera, sign, camera the second is a duplicate and the fourth is stored again. The second
// between sends keeps the rate limit out of the count.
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
  // Host models of alerts, each with its getters' reads beside its fields: more than the
  // fingerprint's limit in all.
  for (int index = 0; index < 20; ++index) {
    // A new model for each alert: a repeated one would be reported as a cycle and leave the event
    // too small to be trimmed.
    alerts.push_back(model("Runner.SpeedCameraAlertModel", {{"imageId", text(std::string(32, 'a'))},
                                                           {"imagePath", text(std::string(32, 'b'))},
                                                           {"type", text(std::string(32, 'c'))},
                                                           {"code", text(std::string(32, 'd'))}}));
  }
  ORNWarningTracePayload("halvora/alerts", "update", dictionary({{"alerts", array(alerts)}}).get());
  const ordered_json stored = events();
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0]["truncated"], true);
  // The outer "alerts" is the event's field, the inner one the payload's key. Four elements and at
  // most twelve keys are the limits of ORNWarningTraceCompact. Trimming is marked on the event and
  // is not counted as a drop.
  EXPECT_EQ(stored[0]["alerts"]["alerts"].size(), 4U);
  EXPECT_LE(stored[0]["alerts"]["alerts"][0].size(), 12U);
  EXPECT_EQ(counter("dropped"), 0U);
}

TEST_F(Store, OnlyTheFirstEventOfEachOfTheFirstTwelveKeysGetsAStack) {
  for (int key = 0; key < 13; ++key) {
    ORNWarningTracePayload("halvora/alerts", "m" + std::to_string(key), payloadOf(key, true, 1).get());
    advance(1.0);
  }
  // Index 99 gives a payload unlike the first one on m0; the same payload would be a duplicate and
  // leave no fourteenth event.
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
  // Starts again at index 0 on channel fill/0, whose last payload was index 1400, so this one is
  // stored and not taken for a duplicate.
  fill(1, false);
  EXPECT_EQ(events().size(), 1500U);
  EXPECT_EQ(counter("dropped"), 1U);
  EXPECT_NE(events()[0], oldest);
}

TEST_F(Store, WhenOnlyAlertEventsAreLeftARoutineEventIsRefusedAndAnAlertEventReplacesTheOldest) {
  fill(1500, true);
  ASSERT_EQ(events().size(), 1500U);
  const ordered_json oldest = events()[0];
  // An event without alerts may not push out one that has them, so the newcomer itself is refused.
  // It goes to a counter of its own, and "dropped" stays at 0.
  ORNWarningTracePayload("fresh/routine", "update", dictionary({{"data", dictionary({{"speed", dictionary({{"id", integer(1)}})}})}}).get());
  EXPECT_EQ(counter("routineDroppedForAlerts"), 1U);
  EXPECT_EQ(counter("dropped"), 0U);
  advance(1.0);
  // A list with one unreadable element still counts as carrying alerts, so this event is let in
  // and the oldest alert event makes room.
  ORNWarningTracePayload("fresh/alerts", "update", dictionary({{"alerts", array({text("x")})}}).get());
  EXPECT_EQ(counter("dropped"), 1U);
  EXPECT_EQ(events().size(), 1500U);
  EXPECT_NE(events()[0], oldest);
}

TEST_F(Store, TheByteBudgetKeepsTheListUnderOneAndAHalfMebibytes) {
  // Around 2.2 MB is sent against a budget of 1,572,864 bytes. Not every copy is stored: with
  // eight fields an element takes 17 nodes, so the 256-node limit cuts the list in its fifteenth
  // element.
  fill(450, false, 24);  // about 5 KB each
  const ordered_json after = snapshot();
  EXPECT_LE(after["bytes"].get<std::uint64_t>(), 1572864U);
  // Events are given up just as far as needed, so the total stays within one event's size of the
  // budget. Clearing more than that at once would fail here.
  EXPECT_GT(after["bytes"].get<std::uint64_t>(), 1572864U - 12288U);
  EXPECT_LT(after["events"].size(), 450U);
  // Every event sent is either listed or counted as dropped; none disappears without a trace.
  EXPECT_EQ(after["dropped"].get<std::uint64_t>() + after["events"].size(), 450U);
  std::uint64_t total = 0;
  for (const auto& event : after["events"]) total += nlohmann::ordered_json(event).dump().size();
  EXPECT_EQ(total, after["bytes"].get<std::uint64_t>()) << "bytes is the stored JSON of the listed events";
}

// Distance and heading are part of the fingerprint but not of the identity: the second payload is
// a new event, not a duplicate, yet falls under the same kind. The kind's key is the 64-digit
// digest, its first example stays and its latest one is replaced.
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
  // The texts hold what makes a length hard to count: escapes, multi-byte characters, broken
  // UTF-8, extreme numbers, and a NaN, which JSON writes as null. The given "at" is longer or
  // shorter than the time that replaces it, so the count must be of the stored value.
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
    // The three keys take turns, and events that follow each other on one key differ, so none is
    // lost as a duplicate and event number index ends up last in the list.
    ORNWarningTraceStore(events[index], "key/" + std::to_string(index % 3), generation());
    const ordered_json after = snapshot();
    ASSERT_EQ(after["events"].size(), index + 1);
    EXPECT_EQ(counter("bytes") - before, orn::json::dumpCompact(after["events"].back()).size()) << index;
    for (const auto& [kind, record] : after["warningKinds"].items()) {
      ordered_json measured = record;
      if (previousKinds.contains(kind)) {
        // The same number of occurrences means that this event did not touch the record, which was
        // measured in an earlier round.
        if (previousKinds[kind]["occurrences"] == record["occurrences"]) continue;
        // An updated record is measured while it still holds its previous "storedBytes", and a new
        // one before it has the field at all. The number therefore describes the text just before
        // it was written in, and the check has to rebuild that text.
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

TEST_F(Store, AfterTwoHundredFiftySixKeysANewKeyIsDroppedWhileKnownKeysStillStore) {
  for (int key = 0; key < 256; ++key) {
    // Events given straight to the store do not pass the rate limit, so 256 of them go in while
    // the clock stands still.
    ORNWarningTraceStore({{"kind", "channel"}, {"n", key}}, "key/" + std::to_string(key), generation());
  }
  ASSERT_EQ(events().size(), 256U);
  ORNWarningTraceStore({{"kind", "channel"}, {"n", 256}}, "key/256", generation());
  EXPECT_EQ(events().size(), 256U);
  EXPECT_EQ(counter("dropped"), 1U) << "the 257th key";
  // The number 1000 makes the event differ from the last one on key/0; the point is that a full
  // key table still serves the keys it holds.
  ORNWarningTraceStore({{"kind", "channel"}, {"n", 1000}}, "key/0", generation());
  EXPECT_EQ(events().size(), 257U) << "a key that has its digest goes on storing";
  EXPECT_EQ(counter("dropped"), 1U);
  std::size_t withStack = 0;
  for (const auto& event : events()) withStack += event.contains("stack") ? 1 : 0;
  EXPECT_EQ(withStack, 12U) << "the first event of each of the first twelve keys";
}

TEST_F(Store, AKindRecordOfAtMost8192BytesIsKeptAndALongerOneIsNot) {
  const ordered_json exact = alertEventWithKindRecordOf("exact", 8192);
  ORNWarningTraceStore(exact, "kinds/exact", generation());
  ORNWarningTraceStore(alertEventWithKindRecordOf("over", 8193), "kinds/over", generation());
  ASSERT_EQ(kinds().size(), 1U);
  const ordered_json kept = kinds().begin().value();
  EXPECT_EQ(kept["storedBytes"], 8192U);
  EXPECT_EQ(counter("warningKindsDropped"), 1U);
  EXPECT_EQ(events().size(), 2U) << "an event whose kind is refused is still stored";

  // Another event of the kept kind would grow its record past the limit: refused, record unchanged.
  ORNWarningTraceStore(exact, "kinds/exact-again", generation());
  EXPECT_EQ(counter("warningKindsDropped"), 2U);
  EXPECT_EQ(kinds().begin().value(), kept);
  EXPECT_EQ(events().size(), 3U);
}

TEST_F(Store, TheKindCatalogHoldsAtMost128Kinds) {
  for (int kind = 0; kind < 128; ++kind) {
    ORNWarningTraceStore(alertEvent("kind " + std::to_string(kind)), "kinds/" + std::to_string(kind), generation());
  }
  ASSERT_EQ(kinds().size(), 128U);
  ORNWarningTraceStore(alertEvent("kind 128"), "kinds/128", generation());
  EXPECT_EQ(kinds().size(), 128U);
  EXPECT_EQ(counter("warningKindsDropped"), 1U);
  EXPECT_EQ(events().size(), 129U);

  ORNWarningTraceStore(alertEvent("kind 0"), "kinds/0-again", generation());
  EXPECT_EQ(counter("warningKindsDropped"), 1U) << "a kind already held is still updated";
  // Taking begin() for "kind 0" relies on the catalog listing kinds in the order in which they
  // began.
  EXPECT_EQ(kinds().begin().value()["occurrences"], 2U);
}

TEST_F(Store, TheKindCatalogKeepsItsRecordsWithin393216Bytes) {
  // 47 records of 8,192 bytes and one 40 bytes shorter: 40 bytes below the budget.
  for (int kind = 0; kind < 47; ++kind) {
    ORNWarningTraceStore(alertEventWithKindRecordOf("full " + std::to_string(kind), 8192), "full/" + std::to_string(kind),
                         generation());
  }
  // The budget is 48 * 8192 = 393216. At 8152 bytes the last record leaves 40 bytes free, and its
  // later growth to 8171 also stays within the limit for one record, so the update below tests the
  // budget alone.
  const ordered_json last = alertEventWithKindRecordOf("last", 8192 - 40);
  ORNWarningTraceStore(last, "full/last", generation());
  ASSERT_EQ(kinds().size(), 48U);
  ASSERT_EQ(counter("warningKindBytes"), 393216U - 40U);
  ASSERT_EQ(counter("warningKindsDropped"), 0U);

  ORNWarningTraceStore(alertEvent("small"), "full/small", generation());
  EXPECT_EQ(counter("warningKindsDropped"), 1U) << "a new kind beyond the budget";
  EXPECT_EQ(kinds().size(), 48U);

  // An update is measured against the budget without the record it replaces: "storedBytes" adds
  // 19 bytes to the last record, within the 40 left.
  ORNWarningTraceStore(last, "full/last-again", generation());
  EXPECT_EQ(counter("warningKindsDropped"), 1U);
  // Without the old record the total is 47 * 8192 = 385024, and with the updated one 385024 + 8171
  // = 393195. Adding the new size on top of the old would exceed the budget and refuse the update.
  EXPECT_EQ(counter("warningKindBytes"), 393216U - 40U + 19U);
  std::uint64_t total = 0;
  const ordered_json held = kinds();
  for (const auto& [kind, record] : held.items()) total += record["storedBytes"].get<std::uint64_t>();
  EXPECT_EQ(total, counter("warningKindBytes"));
  EXPECT_EQ(events().size(), 50U);
}

TEST_F(Store, EventsOfAClosedScopeOrAnOlderGenerationAreDiscardedUncounted) {
  ordered_json before = snapshot();
  // Generation 0 is older than the open scope's. The second call passes a very high generation to
  // a closed scope, so there it is the closing that discards the event and not its age.
  ORNWarningTraceStore({{"kind", "channel"}}, "old/key", 0);
  ORNWarningTraceSetScope(false, "");
  ORNWarningTraceStore({{"kind", "channel"}}, "closed/key", 1'000'000);
  ordered_json after = snapshot();
  // Closing the scope changes "active" itself. With it removed, the rest must be equal, counters
  // included, so discarding leaves no mark.
  before.erase("active");
  after.erase("active");
  EXPECT_EQ(after, before);
}

// The ten calls fall between 0 and 0.81 seconds, inside one second, so the first is stored and
// nine are counted as rate limited.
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
  // Only the length of the text is kept. It counts characters: the accented letter takes two bytes
  // in UTF-8, so a byte count would give 13.
  EXPECT_EQ(stored[0]["textLength"], 12U);
  EXPECT_FALSE(stored[0].contains("valueClass"));

  advance(1.0);
  // A null value leaves neither a length nor a class; an object that is no text, as in the next
  // call, leaves its class name.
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
  // The encoding describes a method that returns an object and takes self at offset 0 and the
  // selector at offset 8, 16 bytes of arguments in all. It has to agree with the C++ function's
  // signature.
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
  // The runtime's exception is caught around the single getter, so the event stays an ordinary one
  // with a status for that field. The C++ exception leaves the reader, and the whole payload is
  // replaced by a read-error event that names the class.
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
  // Stopped before the assertions, because a failing ASSERT returns from the test at once and
  // would leave the pipeline running.
  ORNStopPipeline();
  ASSERT_EQ(crumbs.size(), 1U);
  // The breadcrumb is a JSON text inside the snapshot's array, so it is parsed a second time. Its
  // source joins the channel and the method.
  const ordered_json crumb = ordered_json::parse(crumbs[0].get<std::string>());
  EXPECT_EQ(crumb["source"], "halvora/alerts/update");
  EXPECT_EQ(crumb["kind"], "channel");
  EXPECT_EQ(crumb["hasAlertFields"], true);
  EXPECT_EQ(crumb["coordinateCandidates"], ordered_json::array());
}

// The store takes the lock twice: for the fingerprint, and for the commit. A store held between
// the two (in the stack capture of a first key's event, outside the lock, where the loader is
// asked about each return address) while the scope closes or a new epoch begins commits nothing.
struct BetweenPasses {
  const char* name;
  // Takes the base fixture because the derived one is declared only below; the case that needs
  // more casts it back.
  void (*change)(Store& test);
};

class StoreAcrossAScopeChange : public Store, public ::testing::WithParamInterface<BetweenPasses> {
 protected:
  void TearDown() override {
    // The locator refers to gates on the test's stack, which are gone by now, so it must be
    // removed before anything else can ask it about an address.
    kernel::resetAddressLocator();
    Store::TearDown();
  }

 public:
  // Public so that the lambda in the parameter list, which is no member of the fixture, can begin
  // a new epoch.
  void openNewEpoch() { open(900); }
};

TEST_P(StoreAcrossAScopeChange, CommitsNothing) {
  orn::support::Gate betweenPasses;
  orn::support::Gate released;
  // Runs on the storing thread. The first question opens the first gate and then waits, which
  // holds the store after its fingerprint pass; once released, later questions pass straight
  // through. An empty answer leaves the return address without an image.
  kernel::overrideAddressLocator([&](std::uintptr_t) -> std::optional<kernel::ImageLocation> {
    betweenPasses.open();
    released.wait();
    return std::nullopt;
  });
  // Read before the change, so the event is valid when its first pass checks it and is outdated or
  // closed out only at the commit.
  const std::uint64_t admittedIn = generation();
  std::thread storing([&] { ORNWarningTraceStore(alertEvent("camera"), "halvora/alerts/update", admittedIn); });
  betweenPasses.wait();
  {
    // Taking the lock here also shows that the stack is captured outside it: if the waiting thread
    // held it, this line would never return. The block gives it back before the change is made.
    std::lock_guard lock(warningTraceLock());
    ASSERT_EQ(warningTraceState().stackCapturedKeys, std::vector<std::string>{"halvora/alerts/update"})
        << "the first pass is done";
  }
  GetParam().change(*this);
  // Taken after the change and before the release, so that the comparison below shows just what
  // the late commit does.
  const ordered_json changed = snapshot();
  released.open();
  storing.join();

  // The whole snapshot is compared, so a refused commit may not raise a counter or touch a kind
  // either.
  EXPECT_EQ(snapshot(), changed);
  EXPECT_TRUE(events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StoreAcrossAScopeChange,
    ::testing::Values(BetweenPasses{"ScopeClosed", [](Store&) { ORNWarningTraceSetScope(false, ""); }},
                      BetweenPasses{"NewEpoch",
                                    [](Store& test) { static_cast<StoreAcrossAScopeChange&>(test).openNewEpoch(); }}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

}  // namespace
}  // namespace orn::warning::testing
