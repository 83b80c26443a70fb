#include "orrindel/report/report_comparison.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>

#include "orrindel/report/digest_output.h"
#include "orrindel/report/printable.h"

namespace orn::tools::report {

using nlohmann::ordered_json;

namespace {


std::vector<WarningKind> missingFrom(const ReportDigest& from, const ReportDigest& other) {
  std::set<std::string> keys;
  for (const WarningKind& kind : other.warningKinds) keys.insert(kind.key);
  std::vector<WarningKind> missing;
  for (const WarningKind& kind : from.warningKinds) {
    if (!keys.contains(kind.key)) missing.push_back(kind);
  }
  return missing;
}

std::uint64_t difference(const ChannelDifference& channel) {
  return channel.first > channel.second ? channel.first - channel.second : channel.second - channel.first;
}

// "median M (Q1 to Q3)" in `unit`, or "none".
std::string medianText(const std::optional<Spread>& spread, double scale) {
  if (!spread) return "none";
  return oneDecimal(spread->median / scale) + " (" + oneDecimal(spread->lowerQuartile / scale) + " to " +
         oneDecimal(spread->upperQuartile / scale) + ")";
}

void kindList(std::ostream& out, const char* heading, const std::vector<WarningKind>& kinds) {
  out << heading << kinds.size() << '\n';
  for (std::size_t index = 0; index < kinds.size() && index < kListedEntries; ++index) {
    out << "    \"" << printable(kinds[index].key, kShownCharacters) << "\" on \""
        << printable(kinds[index].channel, kShownCharacters) << "\": " << kinds[index].occurrences << '\n';
  }
  if (kinds.size() > kListedEntries) out << "    ... and " << kinds.size() - kListedEntries << " more\n";
}

ordered_json kindsJson(const std::vector<WarningKind>& kinds) {
  ordered_json json = ordered_json::array();
  for (const WarningKind& kind : kinds) {
    if (json.size() == kListedEntries) break;
    json.push_back({{"kind", printable(kind.key, kShownCharacters)},
                    {"channel", printable(kind.channel, kShownCharacters)},
                    {"occurrences", kind.occurrences}});
  }
  return json;
}

}  // namespace

ReportComparison compareReports(const ReportDigest& first, const ReportDigest& second) {
  ReportComparison comparison{missingFrom(first, second), missingFrom(second, first), {}};
  std::map<std::string, ChannelDifference> byName;
  for (const ChannelTraffic& channel : first.channels) byName[channel.name] = {channel.name, channel.calls, 0};
  for (const ChannelTraffic& channel : second.channels) {
    ChannelDifference& entry = byName[channel.name];
    entry.name = channel.name;
    entry.second = channel.calls;
  }
  for (auto& [name, channel] : byName) comparison.channels.push_back(channel);
  std::stable_sort(comparison.channels.begin(), comparison.channels.end(),
                   [](const ChannelDifference& a, const ChannelDifference& b) { return difference(a) > difference(b); });
  return comparison;
}

void writeComparison(const ReportDigest& first, const ReportDigest& second, const std::string& firstName,
                     const std::string& secondName, std::ostream& out) {
  const ReportComparison comparison = compareReports(first, second);
  out << "A: " << printable(firstName, 256) << " (stop reason \"" << printable(first.stopReason, kShownCharacters)
      << "\", " << first.comparableIntervals << " comparable intervals)\n"
      << "B: " << printable(secondName, 256) << " (stop reason \"" << printable(second.stopReason, kShownCharacters)
      << "\", " << second.comparableIntervals << " comparable intervals)\n"
      << "Medians over comparable intervals, interquartile range in brackets:\n"
      << "  CPU, percent of one core: A " << medianText(first.cpuPercent, 1.0) << ", B "
      << medianText(second.cpuPercent, 1.0) << '\n'
      << "  Memory footprint, MiB:    A " << medianText(first.footprintBytes, kMebibyte) << ", B "
      << medianText(second.footprintBytes, kMebibyte) << '\n'
      << "  Frames per second:        A " << medianText(first.framesPerSecond, 1.0) << ", B "
      << medianText(second.framesPerSecond, 1.0) << '\n';
  kindList(out, "Warning kinds only in A: ", comparison.onlyInFirst);
  kindList(out, "Warning kinds only in B: ", comparison.onlyInSecond);
  out << "Channels whose traffic differs most (calls in A, in B):\n";
  for (std::size_t index = 0; index < comparison.channels.size() && index < kListedEntries; ++index) {
    const ChannelDifference& channel = comparison.channels[index];
    if (difference(channel) == 0) break;
    out << "    \"" << printable(channel.name, kShownCharacters) << "\": " << channel.first << ", " << channel.second << '\n';
  }
}

ordered_json comparisonJson(const ReportDigest& first, const ReportDigest& second, const std::string& firstName,
                            const std::string& secondName) {
  const ReportComparison comparison = compareReports(first, second);
  const auto side = [](const ReportDigest& digest, const std::string& name) {
    return ordered_json{{"report", printable(name, 256)},
                        {"stopReason", printable(digest.stopReason, kShownCharacters)},
                        {"comparableIntervals", digest.comparableIntervals},
                        {"cpuPercent", spreadJson(digest.cpuPercent)},
                        {"footprintBytes", spreadJson(digest.footprintBytes)},
                        {"framesPerSecond", spreadJson(digest.framesPerSecond)}};
  };
  ordered_json channels = ordered_json::array();
  for (const ChannelDifference& channel : comparison.channels) {
    if (channels.size() == kListedEntries || difference(channel) == 0) break;
    channels.push_back({{"name", printable(channel.name, kShownCharacters)}, {"callsA", channel.first}, {"callsB", channel.second}});
  }
  return ordered_json{{"a", side(first, firstName)},
                      {"b", side(second, secondName)},
                      {"warningKindsOnlyInA", kindsJson(comparison.onlyInFirst)},
                      {"warningKindsOnlyInB", kindsJson(comparison.onlyInSecond)},
                      {"channelsDifferingMost", channels}};
}

}  // namespace orn::tools::report
