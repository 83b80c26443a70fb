// The evidence store: its window and generation, the writer's budgets, limits and deduplication,
// per-run identities of host objects, and the read-outs of what it kept.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence_fixture.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/runtime/runtime.h"

namespace orn::evidence::testing {
namespace {

using nlohmann::ordered_json;

// Takes the evidence lock around ORNEvidenceWrite, which the threaded test below also calls with
// that lock held. An empty result means nothing was stored; otherwise it is the record with its
// stamps, so tests can compare it with the read-out.
std::optional<ordered_json> write(std::string_view kind, std::string_view key, const ordered_json& details,
                                  bool onlyIfChanged = false, std::string_view event = "observed") {
  std::lock_guard lock(evidenceLock());
  return ORNEvidenceWrite(kind, event, key, details, onlyIfChanged);
}

ordered_json stored() { return storedEvidence(); }

// The returned Id owns the object. Where a test passes hostObject().get() straight into a call,
// the object dies at the end of that statement, so a test that needs it later must keep the Id.
runtime::Id hostObject() { return runtime::make<runtime::Object>(runtime::rootClass()); }

using EvidenceStore = EvidenceRunTest;

TEST_F(EvidenceStore, TheWindowIsOneOfTheDurationsElseHalfAnHourAndClosesByItself) {
  struct Case {
    double duration;
    double window;
  };
  // 600 and 0 are not among the offered durations, so both must run for 1800 seconds.
  for (const Case c : {Case{120, 120}, Case{900, 900}, Case{3600, 3600}, Case{600, 1800}, Case{0, 1800}}) {
    ORNEvidenceStart(c.duration);
    const std::uint64_t generation = ORNEvidenceGeneration();
    // Stops half a second short, so the next step lands exactly on the end: for 120, active at
    // 119.5 and closed at 120. The bound itself is already outside the window.
    dispatch::advanceVirtualTime(c.window - 0.5);
    EXPECT_TRUE(ORNEvidenceActive()) << c.duration;
    EXPECT_NE(ORNEvidenceGeneration(), 0U);
    dispatch::advanceVirtualTime(0.5);
    EXPECT_FALSE(ORNEvidenceActive()) << c.duration;
    EXPECT_EQ(ORNEvidenceGeneration(), 0U) << "0 while inactive";
    EXPECT_FALSE(write("connection", "k", {{"v", 1}})) << "a write after the window stores nothing";
    ORNEvidenceStart(c.duration);
    // Closing reads as generation 0 but uses up no number, so the next start continues from the
    // last run's generation.
    EXPECT_EQ(ORNEvidenceGeneration(), generation + 1);
  }
  // The last pass of the loop left a run open, so this checks an explicit stop rather than an
  // expired window.
  ORNEvidenceStop();
  EXPECT_FALSE(ORNEvidenceActive());
  EXPECT_FALSE(write("connection", "k", {{"v", 1}}));
}

TEST_F(EvidenceStore, RecordsAreStampedWithRunWideIdsAndTheirTime) {
  const double startedAt = stored()["startedAt"].get<double>();
  EXPECT_NEAR(startedAt, dispatch::wallSeconds(), 1e-6);
  dispatch::advanceVirtualTime(2.5);
  // The details bring an id of their own to show that the stamp wins over a member of the same
  // name.
  const auto first = write("gps", "a", {{"id", 99}, {"requests", 1}});
  dispatch::advanceVirtualTime(1.0);
  const auto second = write("sleep", "b", {{"value", true}}, false, "setter-argument");
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["id"], 1U) << "the writer's id replaces the caller's";
  EXPECT_EQ((*first)["event"], "observed");
  EXPECT_DOUBLE_EQ((*first)["elapsed"].get<double>(), 2.5);
  EXPECT_DOUBLE_EQ((*first)["at"].get<double>(), startedAt + 2.5);
  EXPECT_EQ((*second)["id"], 2U);
  EXPECT_EQ((*second)["event"], "setter-argument");
  const ordered_json kept = stored();
  EXPECT_EQ(kept["eventsByKind"]["gps"], ordered_json::array({*first}));
  // Retained bytes are the length of the record's compact JSON text, stamps included, not just of
  // the details passed in.
  EXPECT_EQ(kept["retainedBytesByKind"]["sleep"], second->dump().size());
  // A kind appears here only after a drop, so a run without drops gives an empty object rather
  // than zero counts.
  EXPECT_EQ(kept["droppedByKind"], ordered_json::object());

  ORNEvidenceStart(900);
  EXPECT_EQ(stored()["eventsByKind"], ordered_json::object()) << "a start empties the store";
  EXPECT_EQ((*write("gps", "a", {{"requests", 1}}))["id"], 1U) << "ids start again";
}

TEST_F(EvidenceStore, RefusalsLeaveNoTrace) {
  EXPECT_FALSE(write("location", "k", {{"v", 1}})) << "a kind without a budget";
  EXPECT_FALSE(write("gps", std::string(321, 'k'), {{"v", 1}}));
  EXPECT_TRUE(write("gps", std::string(320, 'k'), {{"v", 1}}));
  EXPECT_FALSE(write("gps", "k", {{"v", 1}}, false, std::string(81, 'e')));
  EXPECT_TRUE(write("gps", "k", {{"v", 1}}, false, std::string(80, 'e')));
  EXPECT_TRUE(write("gps", "same", {{"v", 1}}, true));
  EXPECT_FALSE(write("gps", "same", {{"v", 1}}, true)) << "unchanged details";
  // The same details are stored again because the flag, not the key, turns the comparison on.
  EXPECT_TRUE(write("gps", "same", {{"v", 1}}, false)) << "stored again when changes are not asked for";
  EXPECT_TRUE(write("gps", "same", {{"v", 2}}, true));
  const ordered_json kept = stored();
  // The five are the 320-unit key, the 80-unit event and three under "same": the first, the forced
  // repeat and the changed value.
  EXPECT_EQ(kept["eventsByKind"]["gps"].size(), 5U);
  // Refusals for kind, length or unchanged details are not drops; the counter is for evicted and
  // over-size records.
  EXPECT_EQ(kept["droppedByKind"], ordered_json::object());
}

// Takes a piece of text rather than a char, because the letters repeated below span several bytes
// each.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t count = 0; count < times; ++count) text += piece;
  return text;
}

// Accented letters take two bytes and one UTF-16 unit, emoji four bytes and two units.
TEST_F(EvidenceStore, EventNamesAndKeysAreMeasuredInUtf16Units) {
  const std::string accented = "\u00e9";
  const std::string emoji = "\U0001F697";
  struct Case {
    std::string event;
    std::string key;
    bool stored;
  };
  // The pairs tell UTF-16 units from other measures. 80 accented letters are 160 bytes but 80
  // units, so counting bytes would refuse them; 40 emoji and an "e" are only 41 characters but 81
  // units, so counting characters would accept them.
  const Case cases[] = {
      {repeated(accented, 80), "k", true},          {repeated(accented, 81), "k", false},
      {repeated(emoji, 40), "k", true},             {repeated(emoji, 40) + "e", "k", false},
      {"e", repeated(accented, 320), true},         {"e", repeated(accented, 321), false},
      {"e", repeated(emoji, 160), true},            {"e", repeated(emoji, 160) + "k", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write("gps", c.key, {{"v", 1}}, false, c.event).has_value(), c.stored)
        << c.event.size() << "-byte event, " << c.key.size() << "-byte key";
  }
}

TEST_F(EvidenceStore, TheKeyTableHolds512KeysARun) {
  for (int key = 0; key < 512; ++key) ASSERT_TRUE(write("ui", "k" + std::to_string(key), {{"v", key}}));
  // k0 to k511 have filled the table, so this is the 513th key.
  EXPECT_FALSE(write("ui", "k512", {{"v", 0}}));
  EXPECT_TRUE(write("ui", "k0", {{"v", 1}})) << "a known key still writes";
}

TEST_F(EvidenceStore, TheOldestEventsAreEvictedByCountAndByBytes) {
  for (int index = 0; index < 65; ++index) write("connection", "status", {{"n", index}});
  ordered_json kept = stored();
  ASSERT_EQ(kept["eventsByKind"]["connection"].size(), 64U);
  // Ids 1 to 65 were given out and the first was evicted; the remaining records keep their ids.
  EXPECT_EQ(kept["eventsByKind"]["connection"].front()["id"], 2U);
  EXPECT_EQ(kept["eventsByKind"]["connection"].back()["id"], 65U);
  EXPECT_EQ(kept["droppedByKind"]["connection"], 1U);

  // Records of about 4000 bytes: the 65 536 bytes of "gps" hold 16 of them.
  const std::string filler(4000, 'f');
  // Seventeen fillers alone are 68000 bytes, over the budget, while sixteen records fit as long as
  // each stays within 4096 bytes. Of the 20 written, 4 must go.
  for (int index = 0; index < 20; ++index) write("gps", "big", {{"n", index}, {"filler", filler}});
  kept = stored();
  const std::size_t retained = kept["retainedBytesByKind"]["gps"].get<std::size_t>();
  EXPECT_LE(retained, 65536U);
  EXPECT_EQ(kept["eventsByKind"]["gps"].size(), 16U);
  EXPECT_EQ(kept["droppedByKind"]["gps"], 4U);
  // Adds up the kept records afresh, so an eviction that subtracted the wrong size would show as a
  // difference from the running total.
  std::size_t sum = 0;
  for (const ordered_json& record : kept["eventsByKind"]["gps"]) sum += record.dump().size();
  EXPECT_EQ(sum, retained);
}

TEST_F(EvidenceStore, AnOverSizeRecordIsCountedAndTakesNoId) {
  // What the four stamps of the first record of a run add to the details' text; the clock does not
  // move, so the next run's first record has the same.
  const std::size_t overhead = write("wire", "probe", {{"filler", ""}})->dump().size();
  // The overhead was measured with an empty filler, and each 'x' adds exactly one byte because
  // JSON does not escape it. The record's whole text therefore comes to the requested size.
  const auto sized = [overhead](std::size_t bytes) { return ordered_json{{"filler", std::string(bytes - overhead, 'x')}}; };
  // Starts over so that the next record kept has id 1 again, as the probe had; a longer id would
  // shift the sizes by a byte.
  ORNEvidenceStart(900);
  EXPECT_FALSE(write("wire", "over", sized(8193)));
  EXPECT_EQ(stored()["droppedByKind"]["wire"], 1U);
  // A dropped record must not be remembered as the key's last details, or this repeat would count
  // as unchanged and the total below would stay at 1.
  EXPECT_FALSE(write("wire", "over", sized(8193), true)) << "dropped again, not refused as unchanged";
  // The limit is inclusive: 8192 bytes are stored, 8193 are dropped.
  const auto kept = write("wire", "fits", sized(8192));
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["id"], 1U) << "the dropped records took no id";
  EXPECT_EQ(kept->dump().size(), 8192U);
  EXPECT_EQ(stored()["droppedByKind"]["wire"], 2U);
}

TEST_F(EvidenceStore, IdentitiesAreDensePerKindAndFreshEachRun) {
  // Holding the Ids keeps every object alive, so no two can share an address while the numbers are
  // checked.
  std::vector<runtime::Id> managers;
  for (int index = 0; index < 33; ++index) managers.push_back(hostObject());
  for (int index = 0; index < 32; ++index) EXPECT_EQ(ORNEvidenceObject(managers[index].get(), "gps"), index + 1U);
  EXPECT_FALSE(ORNEvidenceObject(managers[32].get(), "gps")) << "the 33rd";
  EXPECT_EQ(ORNEvidenceObject(managers[5].get(), "gps"), 6U) << "asked again";

  std::vector<runtime::Id> images;
  for (int index = 0; index < 129; ++index) images.push_back(hostObject());
  for (int index = 0; index < 128; ++index) ASSERT_TRUE(ORNEvidenceObject(images[index].get(), "image"));
  EXPECT_FALSE(ORNEvidenceObject(images[128].get(), "image")) << "the 129th image";

  std::vector<runtime::Id> others;
  // With "gps" and "image" already in use, these six bring the run to eight kinds.
  for (const char* kind : {"sleep", "warning-view", "k5", "k6", "k7", "k8"}) {
    others.push_back(hostObject());
    EXPECT_EQ(ORNEvidenceObject(others.back().get(), kind), 1U) << kind;
  }
  EXPECT_FALSE(ORNEvidenceObject(hostObject().get(), "k9")) << "a ninth kind";
  // This object was numbered under "sleep". A new identity under "k5" would be 2, since that kind
  // has already given out 1.
  EXPECT_EQ(ORNEvidenceObject(others.front().get(), "k5"), 1U) << "an object has one identity in a run, whatever the kind";
  EXPECT_FALSE(ORNEvidenceObject(nullptr, "gps"));
  EXPECT_EQ(stored()["observedObjectCounts"]["gps"], 32U);

  ORNEvidenceStart(900);
  EXPECT_EQ(ORNEvidenceObject(managers[20].get(), "gps"), 1U) << "the first of its kind in the new run";
  // These objects die at once, yet their numbers stay taken: 1 and these 31 fill the 32 places,
  // even if a new object lands at a freed address.
  for (int index = 0; index < 31; ++index) ORNEvidenceObject(hostObject().get(), "gps");
  EXPECT_FALSE(ORNEvidenceObject(managers[3].get(), "gps")) << "its record from the last run is not reused";
  ORNEvidenceStop();
  EXPECT_FALSE(ORNEvidenceObject(managers[20].get(), "gps")) << "no identities while inactive";
}

TEST_F(EvidenceStore, TheIdentityRecordDoesNotKeepTheObjectAlive) {
  runtime::Id object = hostObject();
  const runtime::WeakId watched = object;
  ASSERT_TRUE(ORNEvidenceObject(object.get(), "gps"));
  // Drops the only strong reference the test holds, so the weak one expires only if the store did
  // not retain the object.
  object.reset();
  EXPECT_TRUE(watched.expired());
}

TEST_F(EvidenceStore, EventTakesTheLockItselfAndTheContextReadsAStoppedRun) {
  // Called without the lock, unlike the write helper. The second call is identical and asks for
  // changes only, so one record remains.
  ORNEvidenceEvent("sleep", "observed-state", "player/isIdleTimerDisabled", {{"value", false}}, true);
  ORNEvidenceEvent("sleep", "observed-state", "player/isIdleTimerDisabled", {{"value", false}}, true);
  {
    std::lock_guard lock(evidenceLock());
    evidenceState().gpsCallbackCount = 3;
  }
  ORNEvidenceStop();
  EXPECT_EQ(stored()["eventsByKind"]["sleep"].size(), 1U);
  // ordered_json compares members in sequence, so the order in which the context lists them is
  // checked too.
  EXPECT_EQ(ORNEvidenceContext(), (ordered_json{{"connection", {{"reportedConnected", nullptr}, {"basis", "not-observed"}}},
                                                {"gpsCallbackCount", 3},
                                                {"gpsLocationItems", 0}}));
}

// Writers on several threads while runs start and stop: every record kept belongs to the run in
// which it was stored.
TEST_F(EvidenceStore, WritesFromSeveralThreadsKeepToTheirRun) {
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int thread = 0; thread < 3; ++thread) {
    // The thread number is captured by value because the loop changes it; done is shared by
    // reference and must outlive the writers, which the joins below ensure.
    writers.emplace_back([&done, thread] {
      for (int n = 0; !done.load(); ++n) {
        // One hold of the lock covers both reading the generation and writing. If it were released
        // in between, a start could slip in and a record naming the old generation would land in
        // the new run.
        std::lock_guard lock(evidenceLock());
        const std::uint64_t generation = ORNEvidenceGeneration();
        if (generation == 0) continue;
        ORNEvidenceWrite("channel", "sample", "t" + std::to_string(thread), {{"generation", generation}, {"n", n}}, false);
      }
    });
  }
  for (int run = 0; run < 200; ++run) {
    ORNEvidenceStart(120);
    std::this_thread::yield();
    // The last pass, 199, is not a multiple of 3, so the test ends with a run still open.
    if (run % 3 == 0) ORNEvidenceStop();
  }
  done = true;
  for (std::thread& writer : writers) writer.join();
  const std::uint64_t last = currentGeneration();
  // The last run may have ended up with no record at all, and then the kind is missing, hence the
  // empty default.
  for (const ordered_json& record : stored()["eventsByKind"].value("channel", ordered_json::array())) {
    EXPECT_EQ(record["generation"], last);
  }
}

TEST(EvidenceClock, AnUnusableTimebaseKeepsTheStoreInactive) {
  // This style runs the test binary again for the child instead of only forking, so the child does
  // not inherit a timebase that earlier tests made the store read. It exits with 0 only if the
  // store is inactive and its time is NaN.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A child of its own, since the store reads the timebase once.
  EXPECT_EXIT(
      {
        dispatch::useVirtualClock();
        dispatch::setTimebase({1, 0});
        ORNEvidenceStart(900);
        std::exit(ORNEvidenceActive() || !std::isnan(ORNEvidenceNow()) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orn::evidence::testing
