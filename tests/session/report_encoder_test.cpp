/*
 * Checks how encodeReport() brings a report under a byte limit by dropping view snapshots and
 * candidate classes, and what it does when that is not enough. The main test compares it byte for
 * byte with a slow reference in this file that encodes the whole document again after each
 * removal. Documents built to be awkward go through both at each size where the outcome can
 * change. The remaining tests fix single rules with small documents: no change when the report
 * fits, the order of removal, refusal, and non-finite numbers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/serialize.h"
#include "session/report_encoder.h"

namespace orn::session {
namespace {

using nlohmann::ordered_json;

// The oldest view snapshot, or else the last candidate class; false when neither is left.
bool removeOneEntry(ordered_json& working) {
  // A list that is missing, empty or not an array counts as having nothing to remove, so a null
  // viewSnapshots leads straight on to the classes.
  const auto snapshots = working.find("viewSnapshots");
  if (snapshots != working.end() && snapshots->is_array() && !snapshots->empty()) {
    snapshots->erase(snapshots->begin());
    return true;
  }
  const auto classes = working.find("candidateClasses");
  if (classes != working.end() && classes->is_array() && !classes->empty()) {
    // Classes go from the end and snapshots from the front, so the first classes and the newest
    // snapshots survive longest.
    classes->erase(classes->end() - 1);
    return true;
  }
  return false;
}

// The rule written plainly: re-encode after every removal. `sizes` receives each encoding's length.
EncodedReport encodeByReencoding(ordered_json working, std::size_t limit, std::vector<std::size_t>* sizes = nullptr) {
  std::string bytes = json::dumpCompact(working);
  if (sizes) sizes->push_back(bytes.size());
  while (bytes.size() > limit) {
    // The change is made on a copy. When nothing is left to remove, the loop ends with `working`
    // and `bytes` still matching, and a document that never lost an entry does not gain the flag.
    ordered_json shortened = working;
    // Set before the size is measured again, because the flag itself takes up room: a new one adds
    // 23 bytes, comma included.
    shortened["exportTruncated"] = true;
    if (!removeOneEntry(shortened)) break;
    working = std::move(shortened);
    bytes = json::dumpCompact(working);
    if (sizes) sizes->push_back(bytes.size());
  }
  // The bytes are returned on failure as well, and hold the shortest form the removals led to. The
  // comparison test relies on this.
  return {bytes.size() <= limit, bytes};
}

// Builds a report whose samples can't be removed and whose lists can. Padding grows with the
// index, by 7 bytes per snapshot and 1 per class, so that removing the wrong entry shows up in the
// length.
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
  // 1 << 20 is 1 MiB, far above the size of this document, so no removal is needed.
  EncodedReport encoded = encodeReport(document, 1 << 20);
  EXPECT_TRUE(encoded.success);
  EXPECT_EQ(encoded.bytes, json::dumpCompact(document));
  EXPECT_EQ(encoded.bytes.find("exportTruncated"), std::string::npos);
}

// Documents whose encoding in pieces could go wrong where the pieces join: lists in either order
// and at either end, a single entry, a list that is not an array, a flag that is already there,
// and keys and entries that the serialiser has to escape or repair.
std::vector<std::pair<std::string, ordered_json>> awkwardDocuments() {
  std::vector<std::pair<std::string, ordered_json>> documents;
  documents.emplace_back("as assembled", documentWith(8, 40, 2000));

  // ordered_json keeps keys in the order of insertion, so here the classes are written before the
  // snapshots. The snapshots must still be the first to go.
  ordered_json listsFirst = ordered_json::object();
  listsFirst["candidateClasses"] = documentWith(0, 6, 0)["candidateClasses"];
  listsFirst["viewSnapshots"] = documentWith(5, 0, 0)["viewSnapshots"];
  listsFirst["samples"] = ordered_json::array({std::string(300, 's')});
  documents.emplace_back("classes before snapshots, both first", listsFirst);

  // Two removals empty both lists, which covers an array whose only entry disappears while nothing
  // follows the lists but the flag.
  ordered_json listsLast = {{"samples", std::string(300, 's')}};
  listsLast["viewSnapshots"] = ordered_json::array({{{"tree", std::string(90, 'v')}}});
  listsLast["candidateClasses"] = ordered_json::array({{{"class", "Runner.Only"}}});
  documents.emplace_back("one entry each, lists last", listsLast);

  ordered_json flagged = documentWith(4, 4, 200);
  // Truncation overwrites this value where it stands and does not add a second key. The quoted
  // text takes 9 bytes and true takes 4, so here setting the flag shortens the document by 5.
  flagged["exportTruncated"] = "not yet";
  flagged["limits"] = {{"maximumExportBytes", 6291456u}};
  documents.emplace_back("a flag already there, mid-document", flagged);

  ordered_json notArrays = documentWith(0, 5, 200);
  notArrays["viewSnapshots"] = nullptr;
  documents.emplace_back("snapshots null", notArrays);

  ordered_json escaped = documentWith(3, 3, 100);
  // The key and the value both hold bytes that are not valid UTF-8 beside characters that need
  // escaping, so their written length differs from their length in memory.
  escaped["ke\"y\n\xff"] = "line\nbreak \"quoted\" \x01 and \xc3\x28 broken";
  // Added at the end, so this snapshot is the last of its list to go, whereas the class added
  // below is the first. Both therefore take part in different stages of the removal.
  escaped["viewSnapshots"].push_back({{"label\t", "caf\xc3\xa9 \xe2\x82"}, {"cpu", std::numeric_limits<double>::quiet_NaN()}});
  escaped["candidateClasses"].push_back({{"class", "\xf0\x9f\x98\x80 Runner"}, {"gap", -std::numeric_limits<double>::infinity()}});
  documents.emplace_back("escapes, broken UTF-8 and non-finite numbers", escaped);
  return documents;
}

TEST(ReportEncoder, TruncatesExactlyAsReencodingAfterEachRemovalWould) {
  for (const auto& [name, document] : awkwardDocuments()) {
    // Every size the rule passes through, from the whole document to no removable entry left;
    // each limit at, just below and just above one of them.
    std::vector<std::size_t> sizes;
    // No encoding fits into 0 bytes, so the reference runs until nothing can be removed and
    // records each size on the way. The first document, with 8 + 40 entries, gives 49 sizes.
    encodeByReencoding(document, 0, &sizes);
    ASSERT_GT(sizes.size(), 1u) << name;
    for (const std::size_t size : sizes) {
      // A report exactly as long as the limit still fits. At size − 1 the same encoding is too
      // long and another removal is due, so an error of one byte in either direction shows up.
      for (const std::size_t limit : {size - 1, size, size + 1}) {
        SCOPED_TRACE(name + ", limit " + std::to_string(limit));
        const EncodedReport fast = encodeReport(document, limit);
        const EncodedReport plain = encodeByReencoding(document, limit);
        EXPECT_EQ(fast.success, plain.success);
        // Compared even when both report failure, so the two have to agree on the bytes left over
        // as well.
        ASSERT_EQ(fast.bytes, plain.bytes);
      }
    }
  }
}

TEST(ReportEncoder, RemovesOldestSnapshotsFirstThenClassesFromTheEnd) {
  const ordered_json document = documentWith(3, 3, 10);
  // The size of the wanted result plus 23 bytes for the comma, the quoted key, the colon and true.
  // The limit is met exactly once three snapshots and one class are gone, and not a removal
  // earlier.
  const std::size_t limit = json::dumpCompact(documentWith(0, 2, 10)).size() + 23;
  EncodedReport encoded = encodeReport(document, limit);
  ASSERT_TRUE(encoded.success);
  const auto parsed = ordered_json::parse(encoded.bytes);
  EXPECT_TRUE(parsed["viewSnapshots"].empty());
  ASSERT_EQ(parsed["candidateClasses"].size(), 2u);
  // Runner.PiP1 being last shows that Runner.PiP2 was dropped, the entry at the end and not the
  // one at the front.
  EXPECT_EQ(parsed["candidateClasses"][1]["class"], "Runner.PiP1");
  EXPECT_EQ(parsed["exportTruncated"], true);
}

TEST(ReportEncoder, RefusesWhenSamplesAndEventsAloneExceedTheLimit) {
  // The padding in the samples alone is 5000 bytes against a limit of 4000, so emptying both lists
  // can't help.
  const ordered_json document = documentWith(2, 2, 5000);
  EncodedReport encoded = encodeReport(document, 4000);
  EXPECT_FALSE(encoded.success);
}

// JSON has no way to write NaN or infinity. Null keeps the key in place and the document parsable,
// so one unusable reading does not cost the whole report.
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
