// The warning event store: keeps the events of the current epoch that are new for their source,
// within a count and a byte budget, giving up routine events before events that carry alerts, and
// groups the alerts into kinds that ignore the distance and speed of an approaching alert.

#include <algorithm>
#include <array>
#include <mutex>

#include "common/never_destroyed.h"
#include "pipeline/caller_image.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/json/object.h"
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
constexpr std::size_t kKindRecordMembers = 7;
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
  static const orn::NeverDestroyed<ordered_json> none(ordered_json::object());
  const auto found = event.find("alerts");
  return found != event.end() ? *found : *none;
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

std::size_t textLength(const ordered_json& value) { return orn::json::dumpCompact(value).size(); }

// The length of a member's text in a compact JSON object, without its comma: the quoted key (plain
// ASCII here), the colon and the value's text.
constexpr std::size_t memberTextLength(std::string_view plainKey, std::size_t valueLength) {
  return plainKey.size() + 3 + valueLength;
}

// The length that the member `plainKey` of `object` adds to the object's compact text, with the comma
// that separates it from another member.
std::size_t memberLength(const ordered_json& object, std::string_view plainKey) {
  return memberTextLength(plainKey, textLength(*object.find(plainKey))) + (object.size() > 1 ? 1 : 0);
}

// Sets the member `plainKey` of `event` to `value` and keeps `length`, the length of the event's compact
// text, up to date without writing the text again.
void setMeasured(ordered_json& event, std::size_t& length, std::string_view plainKey, ordered_json value) {
  if (event.contains(plainKey)) length -= memberLength(event, plainKey);
  event[std::string(plainKey)] = std::move(value);
  length += memberLength(event, plainKey);
}

// The warning kind an event that carries alerts belongs to, prepared outside the lock.
struct KindUpdate {
  std::string kind;
  ordered_json example;
  std::size_t exampleLength = 0;  // of the example's compact text
  ordered_json channel;
};

KindUpdate kindOf(const ordered_json& event) {
  const ordered_json& alerts = alertsOf(event);
  const auto channel = event.find("channel");
  ordered_json example = ORNWarningTraceCompact(alerts, 0);
  const std::size_t exampleLength = textLength(example);
  return {ORNWarningTraceDigest(identityText(alerts)), std::move(example),
          exampleLength, channel != event.end() ? *channel : ordered_json("view")};
}

// The length of a kind record's compact text after an update, summed from its members' texts so
// that neither example is written again: "firstAt", "channel" and "firstExample" (`firstPart`, set
// once when the kind began), "occurrences", "lastAt", "latestExample" and, once it was stored,
// "storedBytes" with its previous value.
std::size_t recordLength(std::size_t firstPart, std::uint64_t occurrences, double at, std::size_t exampleLength,
                         const WarningKind* stored) {
  std::size_t length = 2 + firstPart + 1 + memberTextLength("occurrences", textLength(occurrences)) + 1 +
                       memberTextLength("lastAt", textLength(at)) + 1 + memberTextLength("latestExample", exampleLength);
  if (stored != nullptr) length += 1 + memberTextLength("storedBytes", textLength(stored->storedBytes));
  return length;
}

// Called with the lock held.
void recordKind(WarningTraceState& state, KindUpdate& update, double at) {
  WarningKind* stored = state.warningKinds.find(update.kind);
  const std::uint64_t occurrences = stored != nullptr ? stored->record["occurrences"].get<std::uint64_t>() + 1 : 1;
  const std::size_t firstPart = stored != nullptr ? stored->firstPartLength
                                                  : memberTextLength("firstAt", textLength(at)) + 1 +
                                                        memberTextLength("channel", textLength(update.channel)) + 1 +
                                                        memberTextLength("firstExample", update.exampleLength);
  const std::size_t length = recordLength(firstPart, occurrences, at, update.exampleLength, stored);
  const std::size_t old = stored != nullptr ? stored->storedBytes : 0;
  const bool fits = length <= kLongestKindRecord && (stored != nullptr || state.warningKinds.size() < kMaximumWarningKinds) &&
                    state.warningKindBytes - old + length <= kMaximumWarningKindBytes;
  if (!fits) {
    ++state.warningKindsDropped;
    return;
  }
  if (stored != nullptr) {
    ordered_json& record = stored->record;
    record["lastAt"] = at;
    record["occurrences"] = occurrences;
    record["latestExample"] = std::move(update.example);
    record["storedBytes"] = length;
    stored->storedBytes = length;
  } else {
    ordered_json record = orn::json::objectWithRoom(kKindRecordMembers);
    record["firstAt"] = at;
    record["channel"] = std::move(update.channel);
    record["firstExample"] = update.example;
    record["occurrences"] = occurrences;
    record["lastAt"] = at;
    record["latestExample"] = std::move(update.example);
    record["storedBytes"] = length;
    state.warningKinds.insert(update.kind, WarningKind{std::move(record), length, firstPart});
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

// The breadcrumb that a stored event leaves with the channel catalog: the compact text of
// {"source", "at", "kind", "coordinateCandidates", "hasAlertFields"}, written member by member so
// that the event's values are not copied into an object first.
std::string breadcrumbText(const ordered_json& event, std::string_view key, double at) {
  const auto member = [&event](const char* name, const ordered_json& absent) -> const ordered_json& {
    const auto found = event.find(name);
    return found != event.end() ? *found : absent;
  };
  static const orn::NeverDestroyed<ordered_json> null(nullptr);
  static const orn::NeverDestroyed<ordered_json> emptyList(ordered_json::array());
  const ordered_json& alerts = alertsOf(event);
  std::string text = R"({"source":)";
  orn::json::appendCompact(text, ordered_json(std::string(key)));
  text += R"(,"at":)";
  orn::json::appendCompact(text, ordered_json(at));
  text += R"(,"kind":)";
  orn::json::appendCompact(text, member("kind", *null));
  text += R"(,"coordinateCandidates":)";
  orn::json::appendCompact(text, member("coordinateCandidates", *emptyList));
  text += R"(,"hasAlertFields":)";
  text += alerts.is_structured() && !alerts.empty() ? "true}" : "false}";
  return text;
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

  // Key order does not change the length of a JSON text, so the fingerprint text measures the
  // stored one as well, once the members added since are counted.
  std::size_t length = sorted.size();
  if (admission == Admission::StoredWithStack) {
    setMeasured(event, length, "stack", orn::pipeline::captureCallerImages(kStackRule));
  }
  const double at = orn::dispatch::wallSeconds();
  setMeasured(event, length, "at", at);
  if (length > kLongestStoredEvent && event.contains("stack")) {
    length -= memberLength(event, "stack");
    event.erase("stack");
  }
  if (length > kLongestStoredEvent) return;

  const bool priorityAlert = isTrue(event, "priorityAlert");
  std::optional<KindUpdate> kind = priorityAlert ? std::optional(kindOf(event)) : std::nullopt;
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
