#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "platform/json/serialize.h"
#include "session/report_encoder.h"

namespace orn::session {
namespace {

using nlohmann::ordered_json;

// The rule written plainly: re-encode after every removal.
EncodedReport encodeByReencoding(ordered_json working, std::size_t limit) {
  std::string bytes = json::dumpCompact(working);
  while (bytes.size() > limit) {
    if (working["viewSnapshots"].empty() && working["candidateClasses"].empty()) break;
    working["exportTruncated"] = true;  // before taking references: a new key may move the others
    auto& snapshots = working["viewSnapshots"];
    auto& classes = working["candidateClasses"];
    if (!snapshots.empty()) {
      snapshots.erase(snapshots.begin());
    } else {
      classes.erase(classes.end() - 1);
    }
    bytes = json::dumpCompact(working);
  }
  return {bytes.size() <= limit, bytes};
}

ordered_json documentWith(int snapshots, int classes, std::size_t samplePadding) {
  ordered_json document = {{"tool", "Orrindel"}, {"session", "A"}};
  document["samples"] = ordered_json::array({{{"padding", std::string(samplePadding, 'x')}}});
  document["events"] = ordered_json::array({{{"event", "stop"}, {"elapsed", 1.5}}});
  document["viewSnapshots"] = ordered_json::array();
  for (int i = 0; i < snapshots; ++i) {
    document["viewSnapshots"].push_back({{"elapsed", i * 5.0}, {"phoneTree", std::string(100 + i * 7, 'v')}});
  }
  document["candidateClasses"] = ordered_json::array();
  for (int i = 0; i < classes; ++i) {
    document["candidateClasses"].push_back({{"class", "Runner.PiP" + std::to_string(i)}, {"methods", std::string(50 + i, 'm')}});
  }
  document["limits"] = {{"maximumExportBytes", 6291456u}};
  return document;
}

TEST(ReportEncoder, DocumentWithinTheLimitIsUntouched) {
  const ordered_json document = documentWith(3, 3, 10);
  EncodedReport encoded = encodeReport(document, 1 << 20);
  EXPECT_TRUE(encoded.success);
  EXPECT_EQ(encoded.bytes, json::dumpCompact(document));
  EXPECT_EQ(encoded.bytes.find("exportTruncated"), std::string::npos);
}

TEST(ReportEncoder, TruncatesExactlyAsReencodingAfterEachRemovalWould) {
  const ordered_json document = documentWith(8, 40, 2000);
  const std::size_t full = json::dumpCompact(document).size();
  const std::size_t withoutSnapshots = json::dumpCompact(documentWith(0, 40, 2000)).size();
  // Limits that cut inside the snapshots, exactly at their end, inside the classes, and below
  // what samples and events alone need.
  for (std::size_t limit : {full - 1, full - 150, withoutSnapshots + 23, withoutSnapshots, withoutSnapshots - 400,
                            std::size_t{2000}, std::size_t{100}}) {
    SCOPED_TRACE(limit);
    EncodedReport fast = encodeReport(document, limit);
    EncodedReport plain = encodeByReencoding(document, limit);
    EXPECT_EQ(fast.success, plain.success);
    EXPECT_EQ(fast.bytes, plain.bytes);
  }
}

TEST(ReportEncoder, RemovesOldestSnapshotsFirstThenClassesFromTheEnd) {
  const ordered_json document = documentWith(3, 3, 10);
  const std::size_t limit = json::dumpCompact(documentWith(0, 2, 10)).size() + 23;
  EncodedReport encoded = encodeReport(document, limit);
  ASSERT_TRUE(encoded.success);
  const auto parsed = ordered_json::parse(encoded.bytes);
  EXPECT_TRUE(parsed["viewSnapshots"].empty());
  ASSERT_EQ(parsed["candidateClasses"].size(), 2u);
  EXPECT_EQ(parsed["candidateClasses"][1]["class"], "Runner.PiP1");
  EXPECT_EQ(parsed["exportTruncated"], true);
}

TEST(ReportEncoder, RefusesWhenSamplesAndEventsAloneExceedTheLimit) {
  const ordered_json document = documentWith(2, 2, 5000);
  EncodedReport encoded = encodeReport(document, 4000);
  EXPECT_FALSE(encoded.success);
}

TEST(ReportEncoder, WritesNonFiniteNumbersAsNull) {
  ordered_json document = documentWith(0, 0, 1);
  document["cpu"] = std::numeric_limits<double>::quiet_NaN();
  document["gap"] = std::numeric_limits<double>::infinity();
  EncodedReport encoded = encodeReport(document, 1 << 20);
  ASSERT_TRUE(encoded.success);
  const auto parsed = ordered_json::parse(encoded.bytes);
  EXPECT_TRUE(parsed["cpu"].is_null());
  EXPECT_TRUE(parsed["gap"].is_null());
}

}  // namespace
}  // namespace orn::session
