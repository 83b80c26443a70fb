/*
 * Turns a report's digest into lines for a reader or into a JSON value for a script. writeDigest
 * streams the lines section by section, passing report text through the escaping and cutting
 * helper and long lists through a capped writer. digestJson instead keeps texts and lists whole
 * and figures unrounded, and jsonOutput serialises the result. The functions share no state and
 * only read the digest. A missing measurement appears as "?" or a short phrase in the lines and as
 * null in the JSON.
 */
#include "orrindel/report/digest_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "orrindel/counted.h"
#include "orrindel/report/printable.h"

namespace orn::tools::report {

using nlohmann::ordered_json;

namespace {


// The quotes mark where report text begins and ends, and let an empty name show as "".
std::string shown(const std::string& text) { return '"' + printable(text, kShownCharacters) + '"'; }

// An unknown duration prints as "? s", which keeps it apart from a measured 0.0 s.
std::string seconds(const std::optional<double>& value) { return value ? oneDecimal(*value) + " s" : "? s"; }

// "min to max UNIT (median M, interquartile Q1 to Q3, N intervals)".
std::string spreadText(const std::optional<Spread>& spread, double scale, const char* unit) {
  if (!spread) return "no comparable interval";
  // Each figure is divided by `scale` while the digest keeps its own unit: with a scale of
  // 1048576, 3145728 bytes print as 3.0. `unit` brings its own leading space and is written once,
  // after the maximum.
  return oneDecimal(spread->minimum / scale) + " to " + oneDecimal(spread->maximum / scale) + unit + " (median " +
         oneDecimal(spread->median / scale) + ", interquartile " + oneDecimal(spread->lowerQuartile / scale) + " to " +
         oneDecimal(spread->upperQuartile / scale) + ", " + counted(spread->count, "interval", "intervals") + ")";
}

template <class Entries, class Write>
void writeList(std::ostream& out, const Entries& entries, Write write) {
  std::size_t listed = 0;
  for (const auto& entry : entries) {
    // The count is compared before it is raised, so the branch is taken on reaching the thirteenth
    // entry. Of 15 entries 12 are written, followed by "... and 3 more"; exactly 12 get no closing
    // line. The subtraction cannot wrap, as more than 12 entries exist by then.
    if (listed++ == kListedEntries) {
      out << "    ... and " << entries.size() - kListedEntries << " more\n";
      return;
    }
    out << "    ";
    write(entry);
    out << '\n';
  }
}

template <class Map>
ordered_json objectOf(const Map& map) {
  // Starts as an explicit object because a default-made value is null: an empty map must give {}.
  // ordered_json keeps the order in which the map is walked.
  ordered_json json = ordered_json::object();
  for (const auto& [key, value] : map) json[key] = value;
  return json;
}

}  // namespace

std::string oneDecimal(double value) {
  char buffer[64];
  // A very large double has over 300 digits in this format; snprintf then cuts the text to 63
  // characters and never writes past the buffer.
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

void writeDigest(const ReportDigest& digest, std::ostream& out) {
  out << "Report: session " << shown(digest.session) << ", stop reason " << shown(digest.stopReason) << '\n';
  out << "Duration: " << seconds(digest.measuredSeconds) << " measured of " << seconds(digest.plannedSeconds)
      << " planned (wall clock " << seconds(digest.wallSeconds) << ")\n";
  out << "Samples: " << digest.samples << " of at most " << kMaximumSamples << ", "
      << counted(digest.comparableIntervals, "comparable interval", "comparable intervals") << ", "
      << counted(digest.observationGaps, "observation gap", "observation gaps") << '\n';
  out << "CPU (comparable intervals, percent of one core): " << spreadText(digest.cpuPercent, 1.0, " %") << '\n';
  // The footprint is kept in bytes and scaled for this line only; digestJson gives the bytes
  // themselves.
  out << "Memory (comparable intervals, footprint): " << spreadText(digest.footprintBytes, kMebibyte, " MiB") << '\n';
  out << "Frames: " << digest.framesEnqueued << " enqueued, " << spreadText(digest.framesPerSecond, 1.0, " per second")
      << ", " << counted(digest.frameSamples, "frame sample", "frame samples") << '\n';
  out << "Channels: " << digest.channelsCatalogued << " catalogued, "
      << counted(digest.boundaryKeys, "boundary key", "boundary keys") << ", "
      << counted(digest.boundaryCalls, "boundary call", "boundary calls") << ", " << digest.channelEntriesDropped
      << " entries dropped\n";
  // Lists the channels in the digest's own order, so with a long list it is the first
  // kListedEntries that are seen.
  writeList(out, digest.channels, [&](const ChannelTraffic& channel) {
    out << shown(channel.name) << ": " << counted(channel.calls, "call", "calls") << " in "
        << counted(channel.directions, "direction", "directions");
  });
  // The number of kinds is that of the whole list, even where the lines below it stop early.
  out << "Warnings: " << counted(digest.warningEvents, "event", "events") << " kept, "
      << counted(digest.warningKinds.size(), "kind", "kinds") << "; " << digest.warningsDropped << " dropped, "
      << digest.warningDuplicates << " duplicates, " << digest.warningsRateLimited << " rate-limited, "
      << digest.routineDroppedForAlerts << " routine dropped for alerts, " << digest.warningKindsDropped
      << " kind updates refused\n";
  writeList(out, digest.warningKinds, [&](const WarningKind& kind) {
    // A kind without an identity is named by its key, in quotes to tell the two apart. The key
    // closes the line in any case, cut to 12 characters, so that kinds with the same identity can
    // be told from one another.
    out << (kind.identity.empty() ? shown(kind.key) : printable(kind.identity, kShownCharacters)) << " on "
        << shown(kind.channel) << ": " << counted(kind.occurrences, "occurrence", "occurrences") << " (kind "
        << printable(kind.key, 12) << ")";
  });
  out << "Lock signals: revision " << digest.lockRevision << ", "
      << counted(digest.lockMarks.size(), "lock or display event", "lock or display events") << "; notifications:";
  if (digest.lockNotifications.empty()) out << " none";
  for (const auto& [name, notifications] : digest.lockNotifications) out << ' ' << shown(name) << ' ' << notifications;
  out << '\n';
  // The total is summed from the counts by kind, so it agrees with the breakdown printed after it.
  std::size_t evidence = 0;
  for (const auto& [kind, kept] : digest.evidenceByKind) evidence += kept;
  out << "Evidence: " << counted(evidence, "event", "events") << " kept";
  for (const auto& [kind, kept] : digest.evidenceByKind) out << ", " << printable(kind, kShownCharacters) << ' ' << kept;
  out << "; " << counted(digest.warningViewKinds, "warning-view kind", "warning-view kinds") << '\n';
  std::uint64_t evidenceDropped = 0;
  for (const auto& [kind, dropped] : digest.evidenceDroppedByKind) evidenceDropped += dropped;
  // Gathers the signs of an incomplete report in one place, repeating the dropped warnings and
  // channel entries from the lines above. A count equal to its maximum already reads as full or at
  // the limit.
  out << "Drops and truncation: export " << (digest.exportTruncated ? "TRUNCATED" : "whole") << ", "
      << digest.viewSnapshots << " view snapshots and " << digest.candidateClasses << " candidate classes kept; "
      << "event log " << digest.events << " of " << kMaximumEvents << (digest.events >= kMaximumEvents ? " (full: the oldest were dropped)" : "")
      << "; samples " << (digest.samples >= kMaximumSamples ? "at their limit" : "within their limit") << "; evidence "
      << evidenceDropped << " dropped, warning-view kinds " << digest.warningViewKindsDropped << " dropped; warnings "
      << digest.warningsDropped << " dropped; channel entries " << digest.channelEntriesDropped << " dropped\n";
}

ordered_json spreadJson(const std::optional<Spread>& spread) {
  if (!spread) return nullptr;
  // Values go out unscaled and unrounded, so the footprint is in bytes here where the text shows
  // MiB.
  return ordered_json{{"count", spread->count},         {"minimum", spread->minimum},
                      {"lowerQuartile", spread->lowerQuartile}, {"median", spread->median},
                      {"upperQuartile", spread->upperQuartile}, {"maximum", spread->maximum}};
}

ordered_json digestJson(const ReportDigest& digest) {
  // A default-made ordered_json is null, which is how an unknown duration stays apart from 0.
  const auto optional = [](const std::optional<double>& value) { return value ? ordered_json(*value) : ordered_json(); };
  // Made as an array from the start, so that a digest without channels gives [] and not null; the
  // same holds for the kinds below.
  ordered_json channels = ordered_json::array();
  for (const ChannelTraffic& channel : digest.channels) {
    channels.push_back({{"name", channel.name}, {"calls", channel.calls}, {"directions", channel.directions}});
  }
  ordered_json kinds = ordered_json::array();
  for (const WarningKind& kind : digest.warningKinds) {
    kinds.push_back({{"kind", kind.key}, {"identity", kind.identity}, {"channel", kind.channel}, {"occurrences", kind.occurrences}});
  }
  // The library builds an object from a braced list only when each element is a pair that starts
  // with a string. One entry of another shape would silently turn its whole section into an array.
  return ordered_json{
      {"session", digest.session},
      {"stopReason", digest.stopReason},
      {"duration", {{"measuredSeconds", optional(digest.measuredSeconds)}, {"plannedSeconds", optional(digest.plannedSeconds)},
                    {"wallSeconds", optional(digest.wallSeconds)}}},
      {"samples", {{"count", digest.samples}, {"maximum", kMaximumSamples}, {"comparableIntervals", digest.comparableIntervals},
                   {"observationGaps", digest.observationGaps}}},
      {"cpuPercent", spreadJson(digest.cpuPercent)},
      {"footprintBytes", spreadJson(digest.footprintBytes)},
      {"frames", {{"enqueued", digest.framesEnqueued}, {"perSecond", spreadJson(digest.framesPerSecond)},
                  {"frameSamples", digest.frameSamples}}},
      {"channels", {{"catalogued", digest.channelsCatalogued}, {"boundaryKeys", digest.boundaryKeys},
                    {"boundaryCalls", digest.boundaryCalls}, {"entriesDropped", digest.channelEntriesDropped},
                    {"busiest", channels}}},
      {"warnings", {{"events", digest.warningEvents}, {"kinds", digest.warningKinds.size()}, {"mostFrequentKinds", kinds},
                    {"dropped", digest.warningsDropped}, {"duplicates", digest.warningDuplicates},
                    {"rateLimited", digest.warningsRateLimited}, {"routineDroppedForAlerts", digest.routineDroppedForAlerts},
                    {"kindUpdatesRefused", digest.warningKindsDropped}}},
      {"lockSignals", {{"revision", digest.lockRevision}, {"events", digest.lockMarks.size()},
                       {"notifications", objectOf(digest.lockNotifications)}}},
      {"evidence", {{"keptByKind", objectOf(digest.evidenceByKind)}, {"droppedByKind", objectOf(digest.evidenceDroppedByKind)},
                    {"warningViewKinds", digest.warningViewKinds}, {"warningViewKindsDropped", digest.warningViewKindsDropped}}},
      {"truncation", {{"exportTruncated", digest.exportTruncated}, {"events", digest.events}, {"maximumEvents", kMaximumEvents},
                      {"viewSnapshots", digest.viewSnapshots}, {"candidateClasses", digest.candidateClasses}}},
  };
}

std::string jsonOutput(const ordered_json& value) {
  // Invalid UTF-8 in report text would make dump throw by default. The replace handler puts U+FFFD
  // in its place, written as an escape because the output is ASCII only.
  return value.dump(2, ' ', true, ordered_json::error_handler_t::replace);
}

}  // namespace orn::tools::report
