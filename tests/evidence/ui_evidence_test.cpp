// UI evidence and the timeline: warning-view contents stored when they change, placed beside the
// latest channel sample and connection report, the catalogue of image combinations, and the
// snapshot's re-correlation of views with the samples around them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence_fixture.h"
#include "evidence/known_pigeon_channel.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"

namespace orn::evidence::testing {
namespace {

using nlohmann::ordered_json;

const std::string kChannel(kKnownPigeonChannels.front());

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

ordered_json asset(const char* name, unsigned id = 1) {
  return ordered_json{{"imageObjectID", id}, {"widthPoints", 24.0}, {"heightPoints", 24.0}, {"observedAssetName", name}};
}

ordered_json views() { return storedEvidence()["eventsByKind"].value("ui", ordered_json::array()); }

void sample() {
  const ordered_json payload = {{"alerts", ordered_json::array({{{"type", "camera"}}})}};
  ORNEvidenceChannel(kChannel, "wire-in", &payload);
}

class UIEvidence : public EvidenceRunTest {
 protected:
  static void advance(double seconds) { dispatch::advanceVirtualTime(seconds); }
};

TEST_F(UIEvidence, AViewIsStoredWhenItsContentChanges) {
  const ordered_json camera = summaryWith(ordered_json::array({asset("camera_fixed")}));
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
  EXPECT_FALSE(first.contains("sampleAgeSeconds"));
  EXPECT_FALSE(first.contains("within5Seconds"));
  EXPECT_FALSE(first.contains("nearestWireShape"));
  EXPECT_EQ(first["sameWarningProven"], false);
  EXPECT_EQ(first["images"], camera["images"]);

  const ordered_json kinds = ORNEvidenceSnapshot()["uiKinds"];
  ASSERT_EQ(kinds.size(), 1U);
  const ordered_json& kind = kinds["[\"camera_fixed\"]"];
  EXPECT_EQ(kind["observations"], 4U);
  EXPECT_EQ(kind["first"], stored[0]);
  EXPECT_EQ(kind["latest"], stored[3]);
  EXPECT_EQ(ORNEvidenceSnapshot()["uiKindBytes"], kind["storedBytes"]);
}

TEST_F(UIEvidence, TheLatestSampleAndItsWireShapeArePlacedBesideTheView) {
  ORNEvidenceConnection("halvora/carplay", nullptr);
  sample();
  {
    std::lock_guard lock(evidenceLock());
    evidenceState().latestWireShapeByChannel[kChannel] = {{"id", 1}, {"elapsed", 0.0}, {"status", "complete"}};
  }
  advance(6.0);
  ORNEvidenceUI(1, summaryWith(ordered_json::array()));
  const ordered_json view = views().at(0);
  EXPECT_EQ(view["nearestChannelSample"]["state"], "alerts-present");
  EXPECT_DOUBLE_EQ(view["sampleAgeSeconds"].get<double>(), 6.0);
  EXPECT_EQ(view["within5Seconds"], false);
  EXPECT_EQ(view["nearestWireShape"]["status"], "complete");
  EXPECT_EQ(view["connection"]["basis"], "unknown-encoding");
}

TEST_F(UIEvidence, TheKindTextNamesImagesByAssetIdentityOrUnknown) {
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
    ORNEvidenceUI(kind % 30 + 1, summaryWith(ordered_json::array({asset(("k" + std::to_string(kind)).c_str())})));
  }
  const ordered_json snapshot = ORNEvidenceSnapshot();
  EXPECT_EQ(snapshot["eventsByKind"]["ui"].size(), 129U);
  EXPECT_EQ(snapshot["uiKinds"].size(), 128U);
  EXPECT_EQ(snapshot["uiKindsDropped"], 1U);
}

TEST_F(UIEvidence, ContentTheWriterRefusedIsStillSeen) {
  const ordered_json large = summaryWith(ordered_json::array({asset(std::string(9000, 'a').c_str())}));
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
  KindStore& channel = state.kinds[3];
  KindStore& ui = state.kinds[4];
  for (const double at : samples) {
    channel.events.push_back({10, {{"elapsed", at}, {"state", "alerts-present"}, {"wireShapeReference", {{"id", at}}}}});
  }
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
  for (const Case& c : {Case{4.0, {4.0, 11.0}, 11.0, -1.0, true, "following"},
                        Case{4.0, {4.0, 17.0}, 4.0, 6.0, false, "preceding"},
                        Case{8.0, {8.0, 12.0}, 8.0, 2.0, true, "preceding"}}) {
    ORNEvidenceStart(900);
    const ordered_json view = recorrelated(c.stored, c.samples);
    EXPECT_EQ(view["nearestChannelSample"]["elapsed"], c.chosen) << c.stored;
    EXPECT_DOUBLE_EQ(view["sampleAgeSeconds"].get<double>(), c.age);
    EXPECT_EQ(view["within5Seconds"], c.within);
    EXPECT_EQ(view["correlationDirection"], c.direction);
    if (c.chosen == c.stored) {
      EXPECT_FALSE(view.contains("nearestWireShape")) << "the stored sample carries no reference";
    } else {
      EXPECT_EQ(view["nearestWireShape"]["id"], c.chosen);
    }
  }
  std::lock_guard lock(evidenceLock());
  EXPECT_EQ(evidenceState().kinds[4].events.back().data["nearestWireShape"], "old") << "the store is not changed";
}

TEST_F(UIEvidence, AViewWithoutSampleAndNoChannelEventsStaysAsStored) {
  ORNEvidenceUI(1, summaryWith(ordered_json::array()));
  const ordered_json view = ORNEvidenceSnapshot()["eventsByKind"]["ui"][0];
  EXPECT_FALSE(view.contains("correlationDirection"));
  EXPECT_EQ(view, views()[0]);
}

}  // namespace
}  // namespace orn::evidence::testing
