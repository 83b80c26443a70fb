// UI evidence: a warning view's content summary, stored when it changes, beside the car-connection
// status last reported and the latest decoded channel sample with its channel's wire shape; and
// the catalogue of the image combinations warning views have shown. The correlation is the latest
// sample before the view changed, which the snapshot revisits; it never proves the same warning.

#include <mutex>
#include <string>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "model/host_call.h"
#include "platform/json/equal.h"
#include "platform/json/serialize.h"

using nlohmann::ordered_json;
using namespace orn::evidence;

namespace {

constexpr double kNearSeconds = 5.0;
constexpr std::size_t kMaximumKinds = 128;
constexpr std::size_t kLongestKindEntry = 16384;
constexpr std::uint64_t kMaximumKindBytes = 262144;

// The channel sample stored last: the greatest "elapsed"; of equal ones, the first met.
const ordered_json* latestChannelSample(const EvidenceState& state) {
  const ordered_json* latest = nullptr;
  for (const auto& [channel, sample] : state.latestChannelSampleByChannel) {
    if (latest == nullptr || elapsedOf(sample) > elapsedOf(*latest)) latest = &sample;
  }
  return latest;
}

// The images a view shows, by asset name where known, else by identity: the catalogue's key.
std::string kindTextOf(const ordered_json& summary) {
  ordered_json kinds = ordered_json::array();
  const auto images = summary.find("images");
  if (images != summary.end() && images->is_array()) {
    for (const ordered_json& image : *images) {
      if (!image.is_object()) {
        kinds.push_back("unknown");
      } else if (const auto name = image.find("observedAssetName"); name != image.end()) {
        kinds.push_back(*name);
      } else if (const auto id = image.find("imageObjectID"); id != image.end()) {
        kinds.push_back(*id);
      } else {
        kinds.push_back("unknown");
      }
    }
  }
  return orn::json::dumpSorted(kinds);
}

void updateCatalogue(EvidenceState& state, const std::string& kindText, const ordered_json& stored) {
  auto& catalogue = state.uiKindCatalogue;
  const auto old = catalogue.find(kindText);
  const bool known = old != catalogue.end();
  ordered_json entry = known ? old->second : ordered_json{{"first", stored}, {"observations", 0}};
  entry["latest"] = stored;
  entry["observations"] = entry["observations"].get<std::uint64_t>() + 1;
  const std::uint64_t size = orn::json::dumpCompact(entry).size();
  const std::uint64_t previous = known ? old->second.value("storedBytes", std::uint64_t{0}) : 0;
  if ((!known && catalogue.size() >= kMaximumKinds) || size > kLongestKindEntry ||
      state.uiKindBytes - previous + size > kMaximumKindBytes) {
    ++state.uiKindsDropped;
    return;
  }
  entry["storedBytes"] = size;
  state.uiKindBytes = state.uiKindBytes - previous + size;
  if (known) {
    old->second = std::move(entry);
  } else {
    catalogue.emplace(kindText, std::move(entry));
  }
}

void recordView(std::uint32_t viewID, const ordered_json& summary) {
  EvidenceState& state = evidenceState();
  const std::string viewKey = "view/" + std::to_string(viewID);
  std::string contentKey = "content/" + viewKey;
  const auto last = state.lastValues.find(contentKey);
  if (last != state.lastValues.end() && orn::json::deepEqual(last->second, summary)) return;
  if (last == state.lastValues.end() && state.lastValues.size() >= kMaximumLastValues) return;
  // Marked as seen before the write, so that content the writer refuses is not offered again.
  if (last != state.lastValues.end()) {
    last->second = summary;
  } else {
    state.lastValues.emplace(std::move(contentKey), summary);
  }

  ordered_json record = summary.is_object() ? summary : ordered_json::object();
  record["viewID"] = viewID;
  record["connection"] = state.latestConnection ? *state.latestConnection : connectionNotObserved();
  if (const ordered_json* sample = latestChannelSample(state)) {
    const double age = (ORNEvidenceNow() - evidenceStart()) - elapsedOf(*sample);
    record["nearestChannelSample"] = *sample;
    record["sampleAgeSeconds"] = age;
    record["within5Seconds"] = age >= 0 && age <= kNearSeconds;
    const auto channel = sample->find("channel");
    if (channel != sample->end() && channel->is_string()) {
      const auto wire = state.latestWireShapeByChannel.find(channel->get_ref<const std::string&>());
      if (wire != state.latestWireShapeByChannel.end()) record["nearestWireShape"] = wire->second;
    }
  } else {
    record["nearestChannelSample"] = ordered_json{{"state", "not-observed"}};
  }
  record["sameWarningProven"] = false;
  const auto stored = ORNEvidenceWrite("ui", "warning-view-changed", viewKey, record, false);
  if (stored) updateCatalogue(state, kindTextOf(summary), *stored);
}

}  // namespace

void ORNEvidenceUI(std::optional<std::uint32_t> viewID, const ordered_json& summary) {
  if (!viewID || !storeActive()) return;
  ORNGuardedHostCall(
      [&] {
        std::lock_guard lock(evidenceLock());
        recordView(*viewID, summary);
      },
      [] {});
}
