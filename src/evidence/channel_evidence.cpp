// Channel evidence: the warning trace's sanitized reading of a payload on one of the car display's
// Pigeon channels, condensed to a verdict on the alert lists it carries (alerts present, lists
// explicitly empty, no alert fields, or unreadable), without copying any alert. Each sample is
// stamped with the channel's latest wire shape and kept as the channel's latest sample.

#include <array>
#include <mutex>
#include <string>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence/known_pigeon_channel.h"
#include "model/host_call.h"
#include "platform/foundation/case_mapping.h"

using nlohmann::ordered_json;

namespace {

constexpr std::array<std::string_view, 6> kAlertListKeys{"upcomingAlerts", "stickyAlerts", "alerts",
                                                         "warnings",       "roadSigns",    "trafficSigns"};
constexpr unsigned kDeepestLevel = 8;
constexpr std::uint32_t kMostVisited = 96;
constexpr std::size_t kInspectedElements = 24;
constexpr std::size_t kMaximumChannels = 16;
constexpr std::string_view kFieldReadsKey = "fieldReads";

struct ChannelScan {
  std::uint32_t visited = 0;
  std::uint32_t nonemptyLists = 0;
  std::uint32_t emptyLists = 0;
  std::uint32_t unknownParts = 0;
};

bool isAlertListKey(std::string_view key) { return std::ranges::find(kAlertListKeys, key) != kAlertListKeys.end(); }

bool isEmptyMap(const ordered_json& value) { return value.is_object() && value.empty(); }

// A model read as the warning trace embeds it: its class, the fields read and its read status
// beside the getter bookkeeping in "fieldReads".
bool isModelRead(const ordered_json& map) {
  return map.contains("class") && map.contains("fields") && map.contains("readStatus");
}

// An alert list counts as non-empty or empty; each of its first 24 elements that is not a map with
// entries, and a length beyond 24, is a part that was not read.
void countAlertList(const ordered_json& value, ChannelScan& scan) {
  if (!value.is_array()) {
    ++scan.unknownParts;
    return;
  }
  ++(value.empty() ? scan.emptyLists : scan.nonemptyLists);
  for (std::size_t index = 0; index < value.size() && index < kInspectedElements; ++index) {
    if (!value[index].is_object() || value[index].empty()) ++scan.unknownParts;
  }
  if (value.size() > kInspectedElements) ++scan.unknownParts;
}

// What a summary or model-read record says it could not read.
void countUnreadParts(const ordered_json& record, ChannelScan& scan) {
  const auto status = record.find("readStatus");
  if (status != record.end() && status->is_string() && !status->get_ref<const std::string&>().empty() &&
      *status != "checked-model-getters") {
    ++scan.unknownParts;
  }
  const auto reads = record.find("fieldReads");
  const auto fields = record.find("fields");
  if (reads != record.end() && reads->is_object() && !reads->empty() && fields != record.end() && isEmptyMap(*fields)) {
    ++scan.unknownParts;
  }
  const auto className = record.find("class");
  if (className == record.end() || !className->is_string() || reads == record.end() || !reads->is_object()) return;
  const std::string lowered = orn::foundation::lowercased(className->get_ref<const std::string&>());
  if (lowered.find("overlay") == std::string::npos && lowered.find("commondata") == std::string::npos) return;
  for (const char* list : {"upcomingAlerts", "stickyAlerts"}) {
    const auto read = reads->find(list);
    if (read == reads->end() || !read->is_object()) continue;
    const auto readAs = read->find("status");
    if (readAs != read->end() && *readAs != "read") ++scan.unknownParts;
  }
}

void scanValue(const ordered_json& value, ChannelScan& scan, unsigned depth) {
  if (++scan.visited > kMostVisited || depth > kDeepestLevel) {
    ++scan.unknownParts;
    return;
  }
  if (value.is_array()) {
    for (const ordered_json& element : value) {
      scanValue(element, scan, depth + 1);
      if (scan.visited > kMostVisited) return;
    }
    return;
  }
  if (!value.is_object()) return;
  countUnreadParts(value, scan);
  const bool modelRead = isModelRead(value);
  for (const auto& [key, child] : value.items()) {
    // A model read's bookkeeping, keyed by getter name, was judged above; its "upcomingAlerts"
    // entry is a read status, not an alert list. Anywhere else "fieldReads" is the host's own data.
    if (modelRead && key == kFieldReadsKey) continue;
    if (isAlertListKey(key)) countAlertList(child, scan);
    if (child.is_structured()) scanValue(child, scan, depth + 1);
    if (scan.visited > kMostVisited) return;
  }
}

const char* sampleState(const ChannelScan& scan) {
  if (scan.unknownParts > 0) return "unreadable";
  if (scan.nonemptyLists > 0) return "alerts-present";
  if (scan.emptyLists > 0) return "explicit-empty";
  return "no-alert-fields";
}

}  // namespace

void ORNEvidenceChannel(std::string_view channel, std::string_view method, const ordered_json* payload) {
  if (!orn::evidence::storeActive() || !orn::evidence::isKnownPigeonChannel(channel)) return;
  ChannelScan scan;
  if (payload != nullptr) scanValue(*payload, scan, 0);
  ORNGuardedHostCall(
      [&] {
        std::lock_guard lock(orn::evidence::evidenceLock());
        auto& state = orn::evidence::evidenceState();
        auto& latest = state.latestChannelSampleByChannel;
        const auto known = latest.find(channel);
        if (known == latest.end() && latest.size() >= kMaximumChannels) return;
        ordered_json details = {
            {"channel", std::string(channel)},
            {"method", std::string(method)},
            {"state", sampleState(scan)},
            {"nonemptyLists", scan.nonemptyLists},
            {"emptyLists", scan.emptyLists},
            {"unknownParts", scan.unknownParts},
        };
        if (const auto wire = state.latestWireShapeByChannel.find(channel); wire != state.latestWireShapeByChannel.end()) {
          details["wireShapeReference"] = wire->second;
        }
        const std::string key = std::string(channel) + std::string(method);
        if (auto stored = ORNEvidenceWrite("channel", "decoded-channel-sample", key, details, false)) {
          if (known != latest.end()) {
            known->second = std::move(*stored);
          } else {
            latest.emplace(std::string(channel), std::move(*stored));
          }
        }
      },
      [] {});
}
