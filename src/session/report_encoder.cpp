#include "session/report_encoder.h"

#include <nlohmann/json.hpp>


#include "platform/json/serialize.h"

using nlohmann::ordered_json;

namespace orn::session {

namespace {

constexpr const char* kSnapshotsKey = "viewSnapshots";
constexpr const char* kClassesKey = "candidateClasses";
constexpr const char* kTruncatedKey = "exportTruncated";
// What setting the truncation flag adds to a non-empty object: ,"exportTruncated":true
constexpr std::size_t kTruncatedFlagBytes = 1 + 2 + std::char_traits<char>::length("exportTruncated") + 1 + 4;

// The entries of a list, empty when the key holds no array.
const ordered_json& entriesOf(const ordered_json& document, const char* key) {
  static const ordered_json none = ordered_json::array();
  const auto list = document.find(key);
  return list != document.end() && list->is_array() ? *list : none;
}

std::size_t compactSize(const ordered_json& value) { return json::dumpCompact(value).size(); }

}  // namespace

EncodedReport encodeReport(const ordered_json& document, std::size_t limit) {
  std::string bytes = json::dumpCompact(document);
  if (bytes.size() <= limit) return {true, std::move(bytes)};

  // Each list shrinks one entry at a time; an entry goes with the comma that separated it from
  // a neighbour, when it had one. Only the entries that go are measured.
  const ordered_json& snapshots = entriesOf(document, kSnapshotsKey);
  const ordered_json& classes = entriesOf(document, kClassesKey);
  std::size_t size = bytes.size();
  std::size_t snapshotsRemoved = 0;
  std::size_t classesKept = classes.size();
  bool truncated = false;
  while (size > limit) {
    const std::size_t snapshotsLeft = snapshots.size() - snapshotsRemoved;
    if (snapshotsLeft == 0 && classesKept == 0) break;
    if (!truncated && !document.contains(kTruncatedKey)) size += kTruncatedFlagBytes;
    truncated = true;
    if (snapshotsLeft > 0) {
      size -= compactSize(snapshots[snapshotsRemoved]) + (snapshotsLeft > 1 ? 1 : 0);
      ++snapshotsRemoved;
    } else {
      size -= compactSize(classes[classesKept - 1]) + (classesKept > 1 ? 1 : 0);
      --classesKept;
    }
  }
  if (!truncated) return {false, std::move(bytes)};

  // The shortened copy, built without copying the entries that go.
  ordered_json working = ordered_json::object();
  for (const auto& [key, value] : document.items()) {
    if (key == kSnapshotsKey && value.is_array()) {
      working[key] = ordered_json(value.begin() + static_cast<std::ptrdiff_t>(snapshotsRemoved), value.end());
    } else if (key == kClassesKey && value.is_array()) {
      working[key] = ordered_json(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(classesKept));
    } else {
      working[key] = value;
    }
  }
  working[kTruncatedKey] = true;
  bytes = json::dumpCompact(working);
  return {bytes.size() <= limit, std::move(bytes)};
}

}  // namespace orn::session
