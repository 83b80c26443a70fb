/*
 * Reduces a parsed report to one ReportDigest of counts, time series, timeline marks and spreads.
 * digestReport hands each section of the document to its own reader, and the readers all add to
 * the same digest. They fetch members through small accessors that turn a missing member or a
 * wrong type into null, nullopt, 0 or an empty text, so a partial report yields a partial digest.
 * Warning times are wall-clock times and need the report's start, which digestReport reads before
 * it calls readWarnings.
 */
#include "orrindel/report/report_digest.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>
#include <string_view>

namespace orn::tools::report {

using nlohmann::ordered_json;

namespace {

// A null that outlives every call, so that at() can return a reference even when it finds nothing.
const ordered_json kNothing;

// The member `key` of `value` when it is an object that has one; null otherwise.
const ordered_json& at(const ordered_json& value, std::string_view key) {
  // Null is not an object, so nested calls such as at(at(sample, "resources"), "footprintBytes")
  // need no checks in between. The reference points into `value` or to kNothing, so it must not
  // outlive the document.
  if (!value.is_object()) return kNothing;
  const auto found = value.find(key);
  return found != value.end() ? *found : kNothing;
}

std::optional<double> number(const ordered_json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// Negative numbers, fractions and texts all count as 0; even 5.0 does, being stored as a
// floating-point number.
std::uint64_t count(const ordered_json& value) { return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0; }

std::string text(const ordered_json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// `kind` is the type test the value must pass, such as &ordered_json::is_array. It is needed
// because size() of a plain number or string is 1 in this library, which would pass for one entry.
std::size_t size(const ordered_json& value, bool (ordered_json::*kind)() const noexcept) {
  return (value.*kind)() ? value.size() : 0;
}

const std::set<std::string_view> kApplicationStateNotifications{
    "UIApplicationDidBecomeActiveNotification", "UIApplicationDidEnterBackgroundNotification",
    "UIApplicationWillResignActiveNotification", "UIWindowDidBecomeKeyNotification",
    "UIApplicationProtectedDataWillBecomeUnavailable", "UIApplicationProtectedDataDidBecomeAvailable"};

// Each series takes every timed sample that has the value, while the medians and quartiles are
// built from comparable samples only. A sample without "elapsed" adds to no series and no phase.
void readSamples(const ordered_json& samples, ReportDigest& digest) {
  if (!samples.is_array()) return;
  digest.samples = samples.size();
  std::vector<double> cpu;
  std::vector<double> footprint;
  std::vector<double> frameRate;
  std::optional<double> previousElapsed;
  std::optional<double> previousFrames;
  for (const auto& sample : samples) {
    const std::optional<double> elapsed = number(at(sample, "elapsed"));
    const bool comparable = at(sample, "comparableInterval").is_boolean() && at(sample, "comparableInterval").get<bool>();
    const std::optional<double> frames = number(at(at(sample, "pipelineCounters"), "framesEnqueued"));
    if (elapsed) {
      if (comparable) ++digest.comparableIntervals;
      const ordered_json& stateValue = at(sample, "appState");
      // The range is tested on 64 bits before the value is narrowed to int; anything but 0, 1 or 2
      // is recorded as -1.
      const bool knownState = stateValue.is_number_integer() && stateValue.get<std::int64_t>() >= 0 &&
                              stateValue.get<std::int64_t>() <= 2;
      const int state = knownState ? stateValue.get<int>() : -1;
      // A phase spans from the last timed sample to this one. When time runs backwards no phase is
      // added, so a phase never ends before it starts.
      if (previousElapsed && *previousElapsed <= *elapsed) {
        digest.phases.push_back(Phase{*previousElapsed, *elapsed, state, comparable});
      }
      if (const auto percent = number(at(sample, "cpuPercent"))) {
        digest.cpuSeries.push_back(TimedValue{*elapsed, *percent, comparable, state});
        if (comparable) cpu.push_back(*percent);
      }
      if (const auto bytes = number(at(at(sample, "resources"), "footprintBytes"))) {
        digest.footprintSeries.push_back(TimedValue{*elapsed, *bytes, comparable, state});
        if (comparable) footprint.push_back(*bytes);
      }
      const std::optional<double> interval = number(at(sample, "interval"));
      // The rate is the growth of the counter over the sample's own interval: from 300 to 900
      // frames in 20 seconds is 30. A counter that fell gives no rate instead of a negative one,
      // and an interval of 0 is never divided by.
      if (frames && previousFrames && interval && *interval > 0 && *frames >= *previousFrames) {
        const double rate = (*frames - *previousFrames) / *interval;
        digest.frameRateSeries.push_back(TimedValue{*elapsed, rate, comparable, state});
        if (comparable) frameRate.push_back(rate);
      }
      previousElapsed = elapsed;
    }
    // Replaced on every sample, even by nullopt, unlike previousElapsed. A sample without the
    // counter therefore also leaves the next one without a rate, since the growth would span more
    // than one interval.
    previousFrames = frames;
  }
  digest.cpuPercent = spreadOf(std::move(cpu));
  digest.footprintBytes = spreadOf(std::move(footprint));
  digest.framesPerSecond = spreadOf(std::move(frameRate));
}

void readEvents(const ordered_json& events, ReportDigest& digest) {
  if (!events.is_array()) return;
  digest.events = events.size();
  // The time of the last entry in the list is taken, not the largest one, so this relies on events
  // being in time order. Without events or without that time it stays unset, and measuredMinutes
  // uses the wall-clock length.
  if (!events.empty()) digest.measuredSeconds = number(at(events.back(), "elapsed"));
  for (const auto& event : events) {
    const std::string name = text(at(event, "event"));
    const std::optional<double> elapsed = number(at(event, "elapsed"));
    const ordered_json& details = at(event, "details");
    if (name == "observation-gap") {
      ++digest.observationGaps;
      const std::optional<double> gap = number(at(details, "secondsSinceLastSample"));
      // The event is logged when the gap ends, so the start is counted back: at 100 with 30
      // seconds since the last sample, the gap runs from 70 to 100. A gap without usable times is
      // still counted above.
      if (elapsed && gap) digest.gaps.push_back(Gap{*elapsed - *gap, *elapsed});
    } else if (name == "lock-display-notification" && elapsed) {
      digest.lockMarks.push_back(Mark{*elapsed, text(at(details, "name")), {}});
    } else if (kApplicationStateNotifications.contains(name) && elapsed) {
      digest.appStateMarks.push_back(Mark{*elapsed, name, {}});
    }
  }
}

void readPipeline(const ordered_json& pipeline, ReportDigest& digest) {
  digest.framesEnqueued = count(at(pipeline, "framesEnqueued"));
  digest.frameSamples = size(at(pipeline, "frameSamples"), &ordered_json::is_array);
  const ordered_json& coverage = at(pipeline, "channelCoverage");
  digest.channelsCatalogued = size(at(coverage, "catalog"), &ordered_json::is_object);
  digest.boundaryCalls = count(at(coverage, "boundaryCalls"));
  digest.channelEntriesDropped = count(at(coverage, "entriesDropped"));
  const ordered_json& traffic = at(coverage, "traffic");
  if (!traffic.is_object()) return;
  // Counts the traffic records before they are merged by name, so it can exceed the number of
  // channels.
  digest.boundaryKeys = traffic.size();
  std::map<std::string, ChannelTraffic> byName;
  for (const auto& record : traffic) {
    const std::string name = text(at(record, "name"));
    // Records that share a name are summed into one channel, and `directions` counts how many
    // there were. Records without a name end up together under the empty text.
    ChannelTraffic& channel = byName[name];
    channel.name = name;
    channel.calls += count(at(record, "calls"));
    ++channel.directions;
  }
  for (auto& [name, channel] : byName) digest.channels.push_back(std::move(channel));
  // Busiest channels first; the stable sort keeps the map's name order among equal counts.
  std::stable_sort(digest.channels.begin(), digest.channels.end(),
                   [](const ChannelTraffic& a, const ChannelTraffic& b) { return a.calls > b.calls; });
}

// Keys whose values say what type of alert a record is.
const std::set<std::string_view> kAlertTypeKeys{"type", "alertType", "alerttype", "kind", "category", "signType", "warningType"};
// Field names an identity lists when an example has no class and no type, at most.
constexpr std::size_t kIdentityFields = 6;

// Empty texts and repeats are skipped, and the order of first appearance is kept.
void addOnce(std::vector<std::string>& list, std::string text) {
  if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

struct AlertIdentity {
  std::vector<std::string> classes;  // "Runner.SpeedLimitAlert"
  std::vector<std::string> types;    // "type speed-camera"
  std::vector<std::string> fields;   // the alert fields' names, when there is neither
};

// A value the probe left out or cut ({"omitted": ...}, {"truncated": ...}), or a list of them.
bool isWithheld(const ordered_json& value) {
  // A list counts as withheld only when all its elements are; an empty list does not, since
  // nothing was left out of it.
  if (value.is_object()) return value.contains("omitted") || value.contains("truncated");
  return value.is_array() && !value.empty() && std::all_of(value.begin(), value.end(), isWithheld);
}

// The alert classes, types and field names an example holds, at any depth.
void collectIdentity(const ordered_json& value, AlertIdentity& identity, unsigned depth = 0) {
  // Bounds the recursion: the outermost value has depth 0, and whatever lies deeper than 8 levels
  // is ignored.
  if (depth > 8) return;
  if (value.is_array()) {
    for (const auto& element : value) collectIdentity(element, identity, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, child] : value.items()) {
    // The order of these branches matters. A "class" or type key is used for its value only when
    // that value is plain; an object under "type" falls through and is searched like any other.
    // Numbers are written as JSON, giving texts such as "kind 3".
    if (key == "class" && child.is_string()) {
      addOnce(identity.classes, child.get<std::string>());
    } else if (kAlertTypeKeys.contains(key) && (child.is_string() || child.is_number())) {
      addOnce(identity.types, key + " " + (child.is_string() ? child.get<std::string>() : child.dump()));
    } else if (isWithheld(child) || !child.is_structured()) {
      // A withheld value has no content left to search, so its field name is kept, as it is for
      // plain values.
      addOnce(identity.fields, key);
    } else {
      // Only what lies inside is collected, not the key itself: {"sign": {"code": 4}} yields the
      // field "code".
      collectIdentity(child, identity, depth + 1);
    }
  }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : std::string(separator)) + part;
  return text;
}

// What the alerts of an example are, readable: "Runner.SpeedLimitAlert, type speed-camera", or
// "fields distanceText, imageId, signCode" when they name no class and no type.
std::string alertIdentity(const ordered_json& alerts) {
  AlertIdentity identity;
  collectIdentity(alerts, identity);
  std::vector<std::string> parts = identity.classes;
  parts.insert(parts.end(), identity.types.begin(), identity.types.end());
  // Field names are a last resort, used only when no class and no type was found.
  if (!parts.empty()) return joined(parts, ", ");
  if (identity.fields.empty()) return {};
  // Sorting comes before the cut, so the same set of fields gives the same text whatever order the
  // example had them in. Eight fields become the first six by name and "...".
  std::sort(identity.fields.begin(), identity.fields.end());
  if (identity.fields.size() > kIdentityFields) {
    identity.fields.resize(kIdentityFields);
    identity.fields.push_back("...");
  }
  return "fields " + joined(identity.fields, ", ");
}

// The kind's alerts and the method of the retained event that created it (the event on its
// channel at its "firstAt"): "Runner.SpeedLimitAlert, type speed-camera by updateSpeedLimit".
std::string kindIdentity(const ordered_json& kind, const ordered_json& events) {
  // When no retained event matches, the method stays empty and the alerts alone make up the
  // identity. The events are searched from the start for each kind, and the first match wins.
  std::string identity = alertIdentity(at(kind, "firstExample"));
  std::string method;
  if (events.is_array()) {
    const ordered_json& firstAt = at(kind, "firstAt");
    const ordered_json& channel = at(kind, "channel");
    for (const auto& event : events) {
      // The channel may be stored under "channel" or under "view", so either may match. The times
      // are compared as JSON values, without any tolerance.
      if (at(event, "at") == firstAt && (at(event, "channel") == channel || at(event, "view") == channel)) {
        method = text(at(event, "method"));
        break;
      }
    }
  }
  if (!method.empty()) identity += (identity.empty() ? "" : " ") + ("by " + method);
  return identity;
}

// A retained warning event on the timeline: named by the alerts it carries (as its kind is) or by
// its method, with its channel and whether it carried alerts as the detail.
Mark warningMark(double elapsed, const ordered_json& event) {
  const std::string method = text(at(event, "method"));
  std::string label = alertIdentity(at(event, "alerts"));
  // The label falls back from the alerts to the method and then to the event's "kind".
  if (label.empty()) label = method.empty() ? text(at(event, "kind")) : method;
  const std::string channel = text(at(event, "channel")).empty() ? text(at(event, "view")) : text(at(event, "channel"));
  const bool alert = at(event, "priorityAlert").is_boolean() && at(event, "priorityAlert").get<bool>();
  // The detail reads, for example, "on alerts, method show, alert"; the method part is dropped
  // when there is none.
  return Mark{elapsed, label, "on " + channel + (method.empty() ? "" : ", method " + method) + (alert ? ", alert" : ", routine")};
}

void readWarnings(const ordered_json& trace, std::optional<double> startedAt, ReportDigest& digest) {
  // Wall-clock time becomes seconds since the start: 1042 with a start of 1000 gives 42. Inside
  // this lambda `at` is the parameter, not the lookup function. Without a start there are no
  // times, hence no marks, but events and kinds are still counted.
  const auto sinceStart = [&](const ordered_json& at) -> std::optional<double> {
    const std::optional<double> wall = number(at);
    return wall && startedAt ? std::optional(*wall - *startedAt) : std::nullopt;
  };
  const ordered_json& events = at(trace, "events");
  if (events.is_array()) {
    digest.warningEvents = events.size();
    for (const auto& event : events) {
      if (const auto elapsed = sinceStart(at(event, "at"))) {
        digest.warningMarks.push_back(warningMark(*elapsed, event));
      }
    }
  }
  const ordered_json& kinds = at(trace, "warningKinds");
  if (kinds.is_object()) {
    for (const auto& [key, kind] : kinds.items()) {
      digest.warningKinds.push_back(WarningKind{key, kindIdentity(kind, events),
                                                text(at(kind, "channel")), count(at(kind, "occurrences")),
                                                sinceStart(at(kind, "firstAt")), sinceStart(at(kind, "lastAt"))});
    }
    // Ties are settled by key, so the order does not depend on std::sort, which is not stable.
    // missingFrom passes this order on to the comparison.
    std::sort(digest.warningKinds.begin(), digest.warningKinds.end(), [](const WarningKind& a, const WarningKind& b) {
      return a.occurrences != b.occurrences ? a.occurrences > b.occurrences : a.key < b.key;
    });
  }
  digest.warningsDropped = count(at(trace, "dropped"));
  digest.warningDuplicates = count(at(trace, "duplicates"));
  digest.warningsRateLimited = count(at(trace, "rateLimited"));
  digest.routineDroppedForAlerts = count(at(trace, "routineDroppedForAlerts"));
  digest.warningKindsDropped = count(at(trace, "warningKindsDropped"));
}

void readLock(const ordered_json& lock, ReportDigest& digest) {
  digest.lockRevision = count(at(lock, "revision"));
  const ordered_json& signals = at(lock, "signals");
  if (!signals.is_array()) return;
  // Signals that share a name add up instead of replacing one another.
  for (const auto& signal : signals) digest.lockNotifications[text(at(signal, "name"))] += count(at(signal, "notifications"));
}

void readTimeline(const ordered_json& timeline, ReportDigest& digest) {
  const ordered_json& events = at(timeline, "eventsByKind");
  if (events.is_object()) {
    // A kind whose value is not a list still gets an entry, with 0, so its name is not lost.
    for (const auto& [kind, kept] : events.items()) digest.evidenceByKind[kind] = kept.is_array() ? kept.size() : 0;
  }
  const ordered_json& dropped = at(timeline, "droppedByKind");
  if (dropped.is_object()) {
    for (const auto& [kind, number] : dropped.items()) digest.evidenceDroppedByKind[kind] = count(number);
  }
  digest.warningViewKinds = size(at(timeline, "uiKinds"), &ordered_json::is_object);
  digest.warningViewKindsDropped = count(at(timeline, "uiKindsDropped"));
}

}  // namespace

std::optional<Spread> spreadOf(std::vector<double> values) {
  // Infinite values and NaN go before the sort, because NaN breaks the ordering std::sort
  // requires. If nothing is left there is no spread at all, rather than one of zeros.
  std::erase_if(values, [](double value) { return !std::isfinite(value); });
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // Interpolates between the two nearest values. For 10, 20, 30, 40 the lower quartile sits at
  // position 0.75, giving 10 + 10 * 0.75 = 17.5, and the median at 1.5, giving 25. The limit on
  // `above` keeps the index in range when there is a single value, which then is its own median
  // and quartiles.
  const auto quantile = [&](double q) {
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
  };
  return Spread{values.size(), values.front(), quantile(0.25), quantile(0.5), quantile(0.75), values.back()};
}

ReportDigest digestReport(const ordered_json& document) {
  ReportDigest digest;
  digest.session = text(at(document, "session"));
  digest.appVersion = text(at(document, "appVersion"));
  digest.appBuild = text(at(document, "appBuild"));
  digest.hardwareModel = text(at(document, "hardwareModel"));
  digest.systemVersion = text(at(document, "iOSVersion"));
  digest.stopReason = text(at(document, "stopReason"));
  digest.plannedSeconds = number(at(at(document, "limits"), "durationSeconds"));
  const std::optional<double> startedAt = number(at(document, "startedAt"));
  const std::optional<double> stoppedAt = number(at(document, "stoppedAt"));
  // Needs both times. The difference is stored even when it is not above 0; measuredMinutes
  // refuses such a length later.
  if (startedAt && stoppedAt) digest.wallSeconds = *stoppedAt - *startedAt;
  readSamples(at(document, "samples"), digest);
  readEvents(at(document, "events"), digest);
  readPipeline(at(document, "pipeline"), digest);
  readWarnings(at(document, "warningTrace"), startedAt, digest);
  readLock(at(document, "lockProbe"), digest);
  readTimeline(at(document, "timeline"), digest);
  digest.viewSnapshots = size(at(document, "viewSnapshots"), &ordered_json::is_array);
  digest.candidateClasses = size(at(document, "candidateClasses"), &ordered_json::is_array);
  const ordered_json& truncated = at(document, "exportTruncated");
  // The type is tested first because get<bool>() throws on a value that is not a boolean; a
  // missing flag counts as false.
  digest.exportTruncated = truncated.is_boolean() && truncated.get<bool>();
  return digest;
}

}  // namespace orn::tools::report
