// The warning event store: keeps the events of the current epoch that are new for their source,
// within a count and a byte budget, giving up routine events before events that carry alerts, and
// groups the alerts into kinds that ignore the distance and speed of an approaching alert.

#include <algorithm>
#include <array>
#include <mutex>

#include "pipeline/caller_image.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/json/serialize.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_state.h"

using nlohmann::ordered_json;
using namespace orn::warning;

namespace {

constexpr std::size_t kFingerprintLimit = 10241;  // sorted JSON this long or longer is trimmed, then dropped
constexpr std::size_t kTrimmedShapeNames = 8;
constexpr std::size_t kLongestStoredEvent = 12288;
constexpr std::size_t kLongestKindRecord = 8192;
constexpr std::size_t kLongestBreadcrumb = 1800;  // exclusive
constexpr std::string_view kBreadcrumbLabel = "warning-data-probe";

// The calling code of the first events: the host app's images, and the sibling library's.
constexpr std::array<std::string_view, 1> kStackPathFragments{".app/"};
constexpr std::array<std::string_view, 1> kStackFileNameFragments{"Tamberlin"};
const orn::pipeline::CallerImageRule kStackRule{.pathFragments = kStackPathFragments,
                                                .fileNameFragments = kStackFileNameFragments,
                                                .maximum = 10,
                                                .imageUnits = 96,
                                                .symbolUnits = 96};

bool isTrue(const ordered_json& event, const char* key) {
  const auto found = event.find(key);
  return found != event.end() && found->is_boolean() && found->get<bool>();
}

const ordered_json& alertsOf(const ordered_json& event) {
  static const ordered_json none = ordered_json::object();
  const auto found = event.find("alerts");
  return found != event.end() ? *found : none;
}

// Cuts a too large event down to a compact example of its alerts and a shorter shape.
void trim(ordered_json& event) {
  event["truncated"] = true;
  if (const auto alerts = event.find("alerts"); alerts != event.end()) *alerts = ORNWarningTraceCompact(*alerts, 0);
  if (const auto shape = event.find("shape"); shape != event.end() && shape->is_array() &&
                                               shape->size() > kTrimmedShapeNames) {
    shape->erase(shape->begin() + kTrimmedShapeNames, shape->end());
  }
}

// The warning kind an event that carries alerts belongs to, prepared outside the lock.
struct KindUpdate {
  std::string kind;
  ordered_json example;
  ordered_json channel;
};

KindUpdate kindOf(const ordered_json& event) {
  const ordered_json& alerts = alertsOf(event);
  const auto channel = event.find("channel");
  return {ORNWarningTraceDigest(orn::json::dumpSorted(ORNWarningTraceIdentity(alerts, 0))),
          ORNWarningTraceCompact(alerts, 0), channel != event.end() ? *channel : ordered_json("view")};
}

// Called with the lock held.
void recordKind(WarningTraceState& state, const KindUpdate& update, double at) {
  WarningKind* stored = state.warningKinds.find(update.kind);
  ordered_json record = stored != nullptr ? stored->record
                                          : ordered_json{{"firstAt", at},
                                                         {"channel", update.channel},
                                                         {"firstExample", update.example},
                                                         {"occurrences", std::uint64_t{0}}};
  record["lastAt"] = at;
  record["occurrences"] = record["occurrences"].get<std::uint64_t>() + 1;
  record["latestExample"] = update.example;
  const std::size_t length = orn::json::dumpCompact(record).size();
  const std::size_t old = stored != nullptr ? stored->storedBytes : 0;
  const bool fits = length <= kLongestKindRecord && (stored != nullptr || state.warningKinds.size() < kMaximumWarningKinds) &&
                    state.warningKindBytes - old + length <= kMaximumWarningKindBytes;
  if (!fits) {
    ++state.warningKindsDropped;
    return;
  }
  record["storedBytes"] = length;
  if (stored != nullptr) {
    *stored = WarningKind{std::move(record), length};
  } else {
    state.warningKinds.insert(update.kind, WarningKind{std::move(record), length});
  }
  state.warningKindBytes = state.warningKindBytes - old + length;
}

// Makes room for an event of `length` bytes, called with the lock held. False when only events
// that carry alerts are left to give up and this one is routine.
bool makeRoom(WarningTraceState& state, std::size_t length, bool priorityAlert) {
  while (!state.events.empty() &&
         (state.events.size() >= kMaximumEvents || state.bytes + length > kMaximumBytes)) {
    auto chosen = state.routineEvents == 0
                      ? state.events.end()
                      : std::ranges::find_if(state.events, [](const StoredEvent& stored) { return !stored.priorityAlert; });
    if (chosen == state.events.end()) {
      if (!priorityAlert) {
        ++state.routineDroppedForAlerts;
        return false;
      }
      chosen = state.events.begin();
    }
    state.bytes -= chosen->bytes;
    if (!chosen->priorityAlert) --state.routineEvents;
    state.events.erase(chosen);
    ++state.dropped;
  }
  return true;
}

std::uint64_t coordinateCandidates(const ordered_json& event) {
  const auto found = event.find("coordinateCandidates");
  return found != event.end() && found->is_array() ? found->size() : 0;
}

// The breadcrumb that a stored event leaves with the channel catalog.
std::string breadcrumbText(const ordered_json& event, std::string_view key, double at) {
  const auto kind = event.find("kind");
  const auto candidates = event.find("coordinateCandidates");
  const ordered_json& alerts = alertsOf(event);
  const ordered_json breadcrumb = {
      {"source", std::string(key)},
      {"at", at},
      {"kind", kind != event.end() ? *kind : ordered_json(nullptr)},
      {"coordinateCandidates", candidates != event.end() ? *candidates : ordered_json::array()},
      {"hasAlertFields", alerts.is_structured() && !alerts.empty()},
  };
  return orn::json::dumpCompact(breadcrumb);
}

// The fingerprint and stack decision, under the lock: whether the event goes on, and whether it
// is the first of one of the first keys and so gets the calling code.
enum class Admission { Refused, Stored, StoredWithStack };

Admission admitFingerprint(WarningTraceState& state, std::string_view key, std::uint64_t generation,
                           std::string fingerprint) {
  std::lock_guard lock(warningTraceLock());
  if (!liveAt(state, ORNWarningTraceNow()) || state.generation != generation) return Admission::Refused;
  const auto last = state.lastDigestByKey.find(key);
  if (last != state.lastDigestByKey.end() && last->second == fingerprint) {
    ++state.duplicates;
    return Admission::Refused;
  }
  if (last == state.lastDigestByKey.end()) {
    if (state.lastDigestByKey.size() >= kMaximumKeys) {
      ++state.dropped;
      return Admission::Refused;
    }
    state.lastDigestByKey.emplace(std::string(key), std::move(fingerprint));
  } else {
    last->second = std::move(fingerprint);
  }
  if (state.stackCapturedKeys.size() < kStackCapturedKeys && std::ranges::find(state.stackCapturedKeys, key) ==
                                                                 state.stackCapturedKeys.end()) {
    state.stackCapturedKeys.emplace_back(key);
    return Admission::StoredWithStack;
  }
  return Admission::Stored;
}

}  // namespace

void ORNWarningTraceStore(ordered_json event, std::string_view key, std::uint64_t generation) {
  WarningTraceState& state = warningTraceState();
  std::string sorted = orn::json::dumpSorted(event);
  if (sorted.size() >= kFingerprintLimit) {
    trim(event);
    sorted = orn::json::dumpSorted(event);
  }
  if (sorted.size() >= kFingerprintLimit) {
    std::lock_guard lock(warningTraceLock());
    ++state.dropped;
    return;
  }
  const Admission admission = admitFingerprint(state, key, generation, ORNWarningTraceDigest(sorted));
  if (admission == Admission::Refused) return;
  if (admission == Admission::StoredWithStack) event["stack"] = orn::pipeline::captureCallerImages(kStackRule);

  const double at = orn::dispatch::wallSeconds();
  event["at"] = at;
  std::size_t length = orn::json::dumpCompact(event).size();
  if (length > kLongestStoredEvent && event.erase("stack") > 0) length = orn::json::dumpCompact(event).size();
  if (length > kLongestStoredEvent) return;

  const bool priorityAlert = isTrue(event, "priorityAlert");
  const std::optional<KindUpdate> kind = priorityAlert ? std::optional(kindOf(event)) : std::nullopt;
  const std::string breadcrumb = breadcrumbText(event, key, at);
  {
    std::lock_guard lock(warningTraceLock());
    if (!liveAt(state, ORNWarningTraceNow()) || state.generation != generation) return;
    if (kind) recordKind(state, *kind, at);
    if (!makeRoom(state, length, priorityAlert)) return;
    state.coordinateCandidateCount += coordinateCandidates(event);
    state.events.push_back(StoredEvent{length, priorityAlert, std::move(event)});
    if (!priorityAlert) ++state.routineEvents;
    state.bytes += length;
    state.lastAcceptedAt = at;
  }
  if (breadcrumb.size() < kLongestBreadcrumb) ORNWarningBreadcrumb(kBreadcrumbLabel, breadcrumb);
}
