#include "session/report_encoder.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "platform/json/serialize.h"

using nlohmann::ordered_json;

namespace orn::session {

namespace {

constexpr const char* kSnapshotsKey = "viewSnapshots";
constexpr const char* kClassesKey = "candidateClasses";
constexpr const char* kTruncatedKey = "exportTruncated";
// What setting the truncation flag adds to a non-empty object: ,"exportTruncated":true
constexpr std::size_t kTruncatedFlagBytes = 1 + 2 + std::char_traits<char>::length("exportTruncated") + 1 + 4;

// The compact size of each entry of a list (empty when the key holds no array).
std::vector<std::size_t> entrySizes(const ordered_json& document, const char* key) {
  std::vector<std::size_t> sizes;
  const auto list = document.find(key);
  if (list == document.end() || !list->is_array()) return sizes;
  sizes.reserve(list->size());
  for (const auto& entry : *list) sizes.push_back(json::dumpCompact(entry).size());
  return sizes;
}

}  // namespace

EncodedReport encodeReport(const ordered_json& document, std::size_t limit) {
  std::string bytes = json::dumpCompact(document);
  if (bytes.size() <= limit) return {true, std::move(bytes)};

  // Each list shrinks one entry at a time; an entry goes with the comma that separated it from
  // a neighbour, when it had one.
  const std::vector<std::size_t> snapshots = entrySizes(document, kSnapshotsKey);
  const std::vector<std::size_t> classes = entrySizes(document, kClassesKey);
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
      size -= snapshots[snapshotsRemoved] + (snapshotsLeft > 1 ? 1 : 0);
      ++snapshotsRemoved;
    } else {
      size -= classes[classesKept - 1] + (classesKept > 1 ? 1 : 0);
      --classesKept;
    }
  }
  if (!truncated) return {false, std::move(bytes)};

  ordered_json working = document;
  if (snapshotsRemoved > 0) {
    auto& list = working[kSnapshotsKey];
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(snapshotsRemoved));
  }
  if (classesKept < classes.size()) {
    auto& list = working[kClassesKey];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(classesKept), list.end());
  }
  working[kTruncatedKey] = true;
  bytes = json::dumpCompact(working);
  return {bytes.size() <= limit, std::move(bytes)};
}

}  // namespace orn::session
