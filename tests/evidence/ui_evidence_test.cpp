// UI evidence and the timeline: warning-view contents stored when they change, placed beside the
// latest channel sample and connection report, the catalogue of image combinations, and the
// snapshot's re-correlation of views with the samples around them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "platform/json/serialize.h"
#include "evidence_fixture.h"
#include "evidence/known_pigeon_channel.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"

namespace orn::evidence::testing {
namespace {

using nlohmann::ordered_json;

const std::string kChannel(kKnownPigeonChannels.front());

// Only the images and the distance vary between calls. The catalogue key is built from the images
// alone, so a new distance changes a view's content while its kind stays the same.
ordered_json summaryWith(ordered_json images, double distance = 300) {
  return ordered_json{{"class", "Runner.WarningAlertView"},
                      {"attached", true},
                      {"hidden", false},
                      {"distancesMeters", ordered_json::array({distance})},
                      {"images", std::move(images)},
                      {"imageIdentityBasis", "per-run object ID, not a Halvora sign code or content hash"},
                      {"imageCount", 1},
                      {"unidentifiedImages", 0},
                      {"scanTruncated", false},
                      {"imageBytesRead", false}};
}

// The object ID matters only for entries without a name: with both present, as here, the kind text
// uses the name, so every asset can share ID 1.
ordered_json asset(const char* name, unsigned id = 1) {
  return ordered_json{{"imageObjectID", id}, {"widthPoints", 24.0}, {"heightPoints", 24.0}, {"observedAssetName", name}};
}

// Reads the records as they were stored, whereas ORNEvidenceSnapshot() re-correlates them first. A
// run without ui records gives an empty array, so a size check fails cleanly instead of throwing.
ordered_json views() { return storedEvidence()["eventsByKind"].value("ui", ordered_json::array()); }

// One alert in the payload is what makes the recorded state "alerts-present"; the tests look for
// that word in nearestChannelSample.
void sample(const std::string& channel = kChannel) {
  const ordered_json payload = {{"alerts", ordered_json::array({{{"type", "camera"}}})}};
  ORNEvidenceChannel(channel, "wire-in", &payload);
}

class UIEvidence : public EvidenceRunTest {
 protected:
  // Time moves only by this call as far as the tests are concerned, so ages can be compared with
  // exact values such as 6.0 instead of ranges.
  static void advance(double seconds) { dispatch::advanceVirtualTime(seconds); }
};

TEST_F(UIEvidence, AViewIsStoredWhenItsContentChanges) {
  const ordered_json camera = summaryWith(ordered_json::array({asset("camera_fixed")}));
  // Content is compared with the same view's last content, not with everything seen before. View 1
  // at 300 m is stored, its repeat is not, view 2 is stored, view 1 at 250 m is stored, and view 1
  // back at 300 m is stored again: four records. The call without a view number adds none.
  ORNEvidenceUI(1, camera);
  ORNEvidenceUI(1, camera);
  ORNEvidenceUI(2, camera);
  ORNEvidenceUI(1, summaryWith(ordered_json::array({asset("camera_fixed")}), 250));
  ORNEvidenceUI(1, camera);
  ORNEvidenceUI(std::nullopt, camera);
  const ordered_json stored = views();
  ASSERT_EQ(stored.size(), 4U) << "one per change, per view; a return to earlier content is a change";
  const ordered_json& first = stored[0];
  EXPECT_EQ(first["event"], "warning-view-changed");
  EXPECT_EQ(first["viewID"], 1U);
  EXPECT_EQ(first["connection"], (ordered_json{{"reportedConnected", nullptr}, {"basis", "not-observed"}}));
  EXPECT_EQ(first["nearestChannelSample"], (ordered_json{{"state", "not-observed"}}));
  // With no sample seen, the derived fields are left out entirely rather than written as null, so
  // a reader has to test for the key before using it.
  EXPECT_FALSE(first.contains("sampleAgeSeconds"));
  EXPECT_FALSE(first.contains("within5Seconds"));
  EXPECT_FALSE(first.contains("nearestWireShape"));
  EXPECT_EQ(first["sameWarningProven"], false);
  EXPECT_EQ(first["images"], camera["images"]);

  // Neither the distance nor the view number is part of the key, so all four records fall under
  // one kind, and the total over all kinds equals that entry's own storedBytes.
  const ordered_json kinds = ORNEvidenceSnapshot()["uiKinds"];
  ASSERT_EQ(kinds.size(), 1U);
  const ordered_json& kind = kinds["[\"camera_fixed\"]"];
  EXPECT_EQ(kind["observations"], 4U);
  EXPECT_EQ(kind["first"], stored[0]);
  EXPECT_EQ(kind["latest"], stored[3]);
  EXPECT_EQ(ORNEvidenceSnapshot()["uiKindBytes"], kind["storedBytes"]);
}

TEST_F(UIEvidence, TheLatestSampleAndItsWireShapeArePlacedBesideTheView) {
  // A report whose value is null still counts as a report: the basis becomes "unknown-encoding",
  // not the "not-observed" of a run without any report.
  ORNEvidenceConnection("halvora/carplay", nullptr);
  sample();
  {
    // The shape is planted in the state under the channel's name, because sample() hands over a
    // decoded payload and no message bytes to walk. The lock guards this direct write and ends
    // with the block.
    std::lock_guard lock(evidenceLock());
    evidenceState().latestWireShapeByChannel[kChannel] = {{"id", 1}, {"elapsed", 0.0}, {"status", "complete"}};
  }
  // Six seconds lie past the five-second mark, so the sample must still be placed beside the view
  // while within5Seconds turns false.
  advance(6.0);
  ORNEvidenceUI(1, summaryWith(ordered_json::array()));
  const ordered_json view = views().at(0);
  EXPECT_EQ(view["nearestChannelSample"]["state"], "alerts-present");
  EXPECT_DOUBLE_EQ(view["sampleAgeSeconds"].get<double>(), 6.0);
  EXPECT_EQ(view["within5Seconds"], false);
  EXPECT_EQ(view["nearestWireShape"]["status"], "complete");
  EXPECT_EQ(view["connection"]["basis"], "unknown-encoding");
}

TEST_F(UIEvidence, TheLatestSampleOfAnyInstanceOfAChannelIsTheNearest) {
  const std::string suffixed = kChannel + ".car1";
  // Both orders are tried, so a lookup that favoured the plain name, or the suffixed one, would
  // fail in one of the two rounds.
  for (const auto& [earlier, later] : {std::pair{kChannel, suffixed}, std::pair{suffixed, kChannel}}) {
    // A new run per round empties the store; without it views().at(0) would return the first
    // round's view.
    ORNEvidenceStart(900);
    sample(earlier);
    advance(1.0);
    sample(later);
    advance(1.0);
    ORNEvidenceUI(1, summaryWith(ordered_json::array()));
    const ordered_json view = views().at(0);
    EXPECT_EQ(view["nearestChannelSample"]["channel"], later);
    // An age of 1.0 belongs to the later sample; the earlier one would give 2.0.
    EXPECT_DOUBLE_EQ(view["sampleAgeSeconds"].get<double>(), 1.0);
  }
}

TEST_F(UIEvidence, TheKindTextNamesImagesByAssetIdentityOrUnknown) {
  // The four images cover each way to an identity: two names, an object ID written as a bare
  // number when there is no name, and the text "unknown" when there is neither.
  ORNEvidenceUI(1, summaryWith(ordered_json::array(
                       {asset("sign_a"), asset("sign_b"),
                        {{"imageObjectID", 7}, {"widthPoints", 1.0}, {"heightPoints", 1.0}}, ordered_json::object()})));
  ORNEvidenceUI(2, summaryWith(ordered_json::array()));
  const ordered_json kinds = ORNEvidenceSnapshot()["uiKinds"];
  EXPECT_TRUE(kinds.contains("[\"sign_a\",\"sign_b\",7,\"unknown\"]")) << kinds.dump();
  EXPECT_TRUE(kinds.contains("[]"));
}

TEST_F(UIEvidence, The129thKindIsStoredButNotCatalogued) {
  for (unsigned kind = 0; kind < 129; ++kind) {
    // View numbers run from 1 to 30 and repeat, but each image name is new. View 1, for example,
    // shows k0, k30, k60, k90 and k120, so every call is a change and is stored, while the
    // catalogue stops at 128 kinds.
    ORNEvidenceUI(kind % 30 + 1, summaryWith(ordered_json::array({asset(("k" + std::to_string(kind)).c_str())})));
  }
  const ordered_json snapshot = ORNEvidenceSnapshot();
  EXPECT_EQ(snapshot["eventsByKind"]["ui"].size(), 129U);
  EXPECT_EQ(snapshot["uiKinds"].size(), 128U);
  EXPECT_EQ(snapshot["uiKindsDropped"], 1U);
}

// Warning views whose summaries carry `padding` more bytes, so that catalogue entries can be sized
// to the byte; every record of a test has ids and view numbers of the same width.
class UIKindBudgets : public UIEvidence {
 protected:
  // Has to match the catalogue's key byte for byte: compact JSON of the image identities, without
  // spaces.
  static std::string kindText(int kind) { return "[\"sign_" + std::to_string(kind) + "\"]"; }

  // The compact size of the stored record.
  static std::size_t show(unsigned viewID, int kind, std::size_t padding) {
    ordered_json summary = summaryWith(ordered_json::array({asset(("sign_" + std::to_string(kind)).c_str())}));
    // The padding goes into the class name because that is not part of the key, and each 'p' adds
    // exactly one byte to the JSON.
    summary["class"] = summary["class"].get<std::string>() + std::string(padding, 'p');
    ORNEvidenceUI(viewID, summary);
    // back() is the newest stored record, so the result is this call's size only if the writer
    // accepted it and the content differed from the view's last.
    return json::dumpCompact(views().back()).size();
  }

  static ordered_json catalogue() { return ORNEvidenceSnapshot(); }

  // The kind must already be catalogued; for a missing one the lookup yields null and get()
  // throws.
  static long long storedBytes(int kind) {
    return catalogue()["uiKinds"][kindText(kind)]["storedBytes"].get<long long>();
  }

  // Fills `kind` to an entry of exactly 16 384 bytes with three views, each of whose records fits
  // the writer's 8192 bytes: the first of about half an entry (sized from `unpadded`, the record
  // without padding), the second short of the limit (the entry now holds its old size too), the
  // third by what the entry still lacks. Returns the third view's padding.
  static std::size_t fillKind(unsigned firstView, int kind, std::size_t unpadded) {
    // Signed, since the corrections below can be negative: an entry of 16370 bytes, say, would
    // give 16344 - 16370 = -26.
    long long padding = 8155 - static_cast<long long>(unpadded);
    show(firstView, kind, static_cast<std::size_t>(padding));
    // The 40 bytes are slack for what the entry gains on being replaced. Without them the second
    // view could push it over the limit, and the update would be refused.
    padding += 16384 - 40 - storedBytes(kind);
    show(firstView + 1, kind, static_cast<std::size_t>(padding));
    // The entry keeps the first view's record and swaps only the latest, so one byte of padding
    // moves the entry by one byte and this correction lands exactly on the limit.
    padding += 16384 - storedBytes(kind);
    show(firstView + 2, kind, static_cast<std::size_t>(padding));
    return static_cast<std::size_t>(padding);
  }

  // A new run whose ids have three digits, and the size of its unpadded record.
  static std::size_t freshRunMeasured() {
    const std::size_t unpadded = show(10, 99, 0);
    ORNEvidenceStart(900);
    // These events only use up ids, so that every ui record that follows has an id of the same
    // width. An id growing by a digit halfway would spoil sizes counted to the byte.
    for (int event = 0; event < 99; ++event) ORNEvidenceEvent("gps", "request", std::to_string(event), {}, false);
    return unpadded;
  }
};

TEST_F(UIKindBudgets, AnEntryHoldsAtMost16384Bytes) {
  const std::size_t padding = fillKind(10, 0, freshRunMeasured());
  ordered_json snapshot = catalogue();
  ASSERT_EQ(snapshot["uiKinds"][kindText(0)]["storedBytes"], 16384U);
  EXPECT_EQ(snapshot["uiKindBytes"], 16384U);
  EXPECT_EQ(snapshot["uiKindsDropped"], 0U);

  // View 13 has not been shown before, fillKind having used 10 to 12, so the record is stored for
  // certain and only the catalogue can refuse it.
  show(13, 0, padding + 1);  // the entry would be 16 385 bytes
  snapshot = catalogue();
  EXPECT_EQ(snapshot["eventsByKind"]["ui"].size(), 4U) << "the view is stored all the same";
  EXPECT_EQ(snapshot["uiKinds"][kindText(0)]["observations"], 3U) << "the entry is left as it was";
  EXPECT_EQ(snapshot["uiKindBytes"], 16384U);
  EXPECT_EQ(snapshot["uiKindsDropped"], 1U);
}

TEST_F(UIKindBudgets, AllEntriesHoldAtMost262144BytesCountingAReplacedEntryOnce) {
  const std::size_t unpadded = freshRunMeasured();
  std::size_t padding = 0;
  for (int kind = 0; kind < 16; ++kind) {
    // Each kind takes three view numbers, 10 to 12 for kind 0 up to 55 to 57 for kind 15, all two
    // digits wide. Sixteen full entries make 16 × 16384 = 262144 bytes.
    padding = fillKind(static_cast<unsigned>(10 + 3 * kind), kind, unpadded);
    ASSERT_EQ(catalogue()["uiKindBytes"], 16384U * (kind + 1));
  }
  const unsigned lastView = 10 + 3 * 15 + 2;
  // The last two fields are the totals expected after the step; dropped accumulates over the steps
  // and is not reset.
  struct Step {
    unsigned view;
    int kind;
    std::size_t padding;
    std::uint64_t kindBytes;
    std::uint64_t dropped;
  };
  // The second step swaps a 16384-byte entry for one of 16284, leaving 100 bytes free, too few for
  // another kind. If the old entry were still counted during a replacement, that step would be
  // refused too. The last step asks for 16385 bytes, so the previous entry stays and the total
  // does not move.
  for (const Step& step : {Step{70, 16, 0, 262144, 1},                  // a new kind past the budget
                           Step{lastView, 15, padding - 100, 262044, 1},  // smaller: the old entry's bytes are freed
                           Step{72, 17, 0, 262044, 2},                  // still no room for a new kind
                           Step{lastView, 15, padding, 262144, 2},       // back to the budget exactly
                           Step{lastView, 15, padding + 1, 262144, 3}}) {
    show(step.view, step.kind, step.padding);
    const ordered_json snapshot = catalogue();
    EXPECT_EQ(snapshot["uiKindBytes"], step.kindBytes) << step.view << " " << step.kind;
    EXPECT_EQ(snapshot["uiKindsDropped"], step.dropped) << step.view << " " << step.kind;
    // The running total has to agree with the entries themselves, which would show a replacement
    // that added the new size without taking off the old one.
    std::uint64_t sum = 0;
    for (const auto& [kind, entry] : snapshot["uiKinds"].items()) sum += entry["storedBytes"].get<std::uint64_t>();
    EXPECT_EQ(sum, snapshot["uiKindBytes"]);
  }
}

TEST_F(UIEvidence, ContentTheWriterRefusedIsStillSeen) {
  const ordered_json large = summaryWith(ordered_json::array({asset(std::string(9000, 'a').c_str())}));
  // The name alone is longer than the writer's 8192 bytes, so the record is refused. The view's
  // last content is remembered regardless; otherwise the second, identical call would be offered
  // again and the drop count would be 2.
  ORNEvidenceUI(1, large);
  ORNEvidenceUI(1, large);
  const ordered_json snapshot = ORNEvidenceSnapshot();
  EXPECT_EQ(snapshot["droppedByKind"]["ui"], 1U) << "offered once";
  EXPECT_FALSE(snapshot["eventsByKind"].contains("ui"));
}

// A view at 10 s whose stored sample is at `stored`, with samples kept at `samples`.
ordered_json recorrelated(double stored, std::initializer_list<double> samples) {
  std::lock_guard lock(evidenceLock());
  EvidenceState& state = evidenceState();
  // The kinds are addressed by position: index 4 is the one the snapshot lists as "ui", and index
  // 3 holds the channel samples. Reordering them breaks this helper.
  KindStore& channel = state.kinds[3];
  KindStore& ui = state.kinds[4];
  for (const double at : samples) {
    // Each sample's time doubles as the id of its wire shape, so a test can tell which sample a
    // shape came from.
    channel.events.push_back({10, {{"elapsed", at}, {"state", "alerts-present"}, {"wireShapeReference", {{"id", at}}}}});
  }
  // Events pushed straight into the store bypass the recording calls, so the flag is set by hand
  // here and for ui below.
  channel.listed = true;
  ui.events.push_back({10, {{"elapsed", 10.0}, {"nearestChannelSample", {{"elapsed", stored}}}, {"nearestWireShape", "old"}}});
  ui.listed = true;
  return ORNEvidenceSnapshot()["eventsByKind"]["ui"][0];
}

TEST_F(UIEvidence, TheSnapshotPrefersAStrictlyNearerNeighbourInTime) {
  struct Case {
    double stored;
    std::initializer_list<double> samples;
    double chosen;
    double age;
    bool within;
    const char* direction;
  };
  // The age is 10 minus the chosen time. In the first case 11 is 1 s away against 6 s for 4, so it
  // wins with age -1. In the second, 17 is 7 s away and 4 stays. In the third both are 2 s away,
  // and a tie keeps the stored sample.
  for (const Case& c : {Case{4.0, {4.0, 11.0}, 11.0, -1.0, true, "following"},
                        Case{4.0, {4.0, 17.0}, 4.0, 6.0, false, "preceding"},
                        Case{8.0, {8.0, 12.0}, 8.0, 2.0, true, "preceding"}}) {
    ORNEvidenceStart(900);
    const ordered_json view = recorrelated(c.stored, c.samples);
    EXPECT_EQ(view["nearestChannelSample"]["elapsed"], c.chosen) << c.stored;
    EXPECT_DOUBLE_EQ(view["sampleAgeSeconds"].get<double>(), c.age);
    EXPECT_EQ(view["within5Seconds"], c.within);
    EXPECT_EQ(view["correlationDirection"], c.direction);
    // The channel event at the stored time does carry a reference, yet no shape appears: when the
    // stored sample is kept, its own copy inside the view is what counts, and the "old" shape is
    // removed.
    if (c.chosen == c.stored) {
      EXPECT_FALSE(view.contains("nearestWireShape")) << "the stored sample carries no reference";
    } else {
      EXPECT_EQ(view["nearestWireShape"]["id"], c.chosen);
    }
  }
  // The last round's run is still in place, so its marker shows that the snapshot worked on a
  // copy.
  std::lock_guard lock(evidenceLock());
  EXPECT_EQ(evidenceState().kinds[4].events.back().data["nearestWireShape"], "old") << "the store is not changed";
}

TEST_F(UIEvidence, AViewWithoutSampleAndNoChannelEventsStaysAsStored) {
  ORNEvidenceUI(1, summaryWith(ordered_json::array()));
  const ordered_json view = ORNEvidenceSnapshot()["eventsByKind"]["ui"][0];
  EXPECT_FALSE(view.contains("correlationDirection"));
  // Comparing whole records also catches any other key the snapshot might add.
  EXPECT_EQ(view, views()[0]);
}

}  // namespace
}  // namespace orn::evidence::testing
