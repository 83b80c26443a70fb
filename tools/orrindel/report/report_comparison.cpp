/*
 * Sets two report digests against each other and presents the result as text or as JSON.
 * compareReports does the shared work: it keeps the warning kinds whose key the other digest
 * lacks, merges both channel lists by name, derives rates per minute and sorts by how far these
 * differ. writeComparison and comparisonJson both call it and then only format: the text form
 * escapes report text, rounds numbers and cuts long lists, while the JSON form keeps values as
 * they are. Both stop at the first channel that shows no difference, which relies on that sort.
 */
#include "orrindel/report/report_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>

#include "orrindel/report/digest_output.h"
#include "orrindel/report/printable.h"

namespace orn::tools::report {

using nlohmann::ordered_json;

namespace {

// Kinds match by key alone, so different counts or identities under one key do not make a kind
// missing. The result keeps the order of `from`, which is how the most frequent kinds stay first.
std::vector<WarningKind> missingFrom(const ReportDigest& from, const ReportDigest& other) {
  std::set<std::string> keys;
  for (const WarningKind& kind : other.warningKinds) keys.insert(kind.key);
  std::vector<WarningKind> missing;
  for (const WarningKind& kind : from.warningKinds) {
    if (!keys.contains(kind.key)) missing.push_back(kind);
  }
  return missing;
}

// Unknown minutes give no rate rather than 0, so a reader can tell "not measurable" from "no
// traffic". 90 calls in 45 minutes give 2.
std::optional<double> perMinute(std::uint64_t count, const ReportDigest& digest) {
  const std::optional<double> minutes = measuredMinutes(digest);
  if (!minutes) return std::nullopt;
  return static_cast<double>(count) / *minutes;
}

// How far apart the two rates are; raw counts when a drive's length is unknown.
double difference(const ChannelDifference& channel) {
  // 120 calls in 60 minutes against 120 in 30 are rates of 2 and 4, so the difference is 2; with
  // one length unknown the same counts differ by 0. Lengths belong to the digests, so all channels
  // of one comparison use the same measure and can be sorted together. The counts become doubles
  // before the subtraction because unsigned values would wrap when the second is larger.
  if (channel.firstPerMinute && channel.secondPerMinute) return std::fabs(*channel.firstPerMinute - *channel.secondPerMinute);
  return std::fabs(static_cast<double>(channel.first) - static_cast<double>(channel.second));
}

std::string rateText(const std::optional<double>& rate) { return rate ? twoSignificant(*rate) : std::string("?"); }

// "median M (Q1 to Q3)", or "none".
std::string medianText(const std::optional<Spread>& spread, double scale) {
  // `scale` divides all three figures before rounding: 1.0 leaves them alone, kMebibyte turns
  // bytes into MiB.
  if (!spread) return "none";
  return twoSignificant(spread->median / scale) + " (" + twoSignificant(spread->lowerQuartile / scale) + " to " +
         twoSignificant(spread->upperQuartile / scale) + ")";
}

void kindList(std::ostream& out, const char* heading, const std::vector<WarningKind>& kinds, const ReportDigest& digest) {
  out << heading << kinds.size() << '\n';
  // The heading gives the full number of kinds, but at most kListedEntries are printed; the
  // closing line accounts for the rest. `digest` must be the one the kinds came from, since its
  // length turns their occurrences into rates.
  for (std::size_t index = 0; index < kinds.size() && index < kListedEntries; ++index) {
    const WarningKind& kind = kinds[index];
    out << "    " << printable(kind.identity.empty() ? kind.key : kind.identity, kShownCharacters) << " on \""
        << printable(kind.channel, kShownCharacters) << "\": " << kind.occurrences << " ("
        << rateText(perMinute(kind.occurrences, digest)) << " a minute)\n";
  }
  if (kinds.size() > kListedEntries) out << "    ... and " << kinds.size() - kListedEntries << " more\n";
}

// An unknown number becomes JSON null, so the key is present either way.
ordered_json optionalNumber(const std::optional<double>& value) { return value ? ordered_json(*value) : ordered_json(); }

ordered_json kindsJson(const std::vector<WarningKind>& kinds, const ReportDigest& digest) {
  ordered_json json = ordered_json::array();
  for (const WarningKind& kind : kinds) {
    json.push_back({{"kind", kind.key},
                    {"identity", kind.identity},
                    {"channel", kind.channel},
                    {"occurrences", kind.occurrences},
                    {"perMinute", optionalNumber(perMinute(kind.occurrences, digest))}});
  }
  return json;
}

}  // namespace

// The decimals follow from the power of ten. 0.031 has magnitude -2, so 3 decimals and "0.031";
// 3.1 has magnitude 0, so 1 decimal; 312 has magnitude 2, where the maximum holds the decimals at
// 0 and all digits stay. Zero is answered earlier because its logarithm is minus infinity, which
// cannot be converted to an int.
std::string twoSignificant(double value) {
  if (!std::isfinite(value)) return "?";
  if (value == 0) return "0";
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  const int decimals = std::max(0, 1 - magnitude);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::optional<double> measuredMinutes(const ReportDigest& digest) {
  const std::optional<double> seconds = digest.measuredSeconds ? digest.measuredSeconds : digest.wallSeconds;
  // Written as a negated comparison so that NaN is refused along with 0 and negative lengths.
  // Callers divide by the result and rely on it being above 0. The wall-clock length steps in only
  // when measuredSeconds is absent, not when it is 0.
  if (!seconds || !(*seconds > 0)) return std::nullopt;
  return *seconds / 60.0;
}

ReportComparison compareReports(const ReportDigest& first, const ReportDigest& second) {
  ReportComparison comparison{missingFrom(first, second), missingFrom(second, first), {}};
  std::map<std::string, ChannelDifference> byName;
  for (const ChannelTraffic& channel : first.channels) byName[channel.name] = {channel.name, channel.calls, 0, {}, {}};
  for (const ChannelTraffic& channel : second.channels) {
    // Indexing creates the entry when only the second report has the channel, which leaves its
    // first count at 0. A channel found only in the first report likewise keeps 0 as its second
    // count.
    ChannelDifference& entry = byName[channel.name];
    entry.name = channel.name;
    entry.second = channel.calls;
  }
  for (auto& [name, channel] : byName) {
    channel.firstPerMinute = perMinute(channel.first, first);
    channel.secondPerMinute = perMinute(channel.second, second);
    comparison.channels.push_back(channel);
  }
  // The map delivered the channels by name, and a stable sort keeps that order among equal
  // differences.
  std::stable_sort(comparison.channels.begin(), comparison.channels.end(),
                   [](const ChannelDifference& a, const ChannelDifference& b) { return difference(a) > difference(b); });
  return comparison;
}

void writeComparison(const ReportDigest& first, const ReportDigest& second, const std::string& firstName,
                     const std::string& secondName, std::ostream& out) {
  const ReportComparison comparison = compareReports(first, second);
  const auto side = [&](const char* label, const ReportDigest& digest, const std::string& name) {
    const std::optional<double> minutes = measuredMinutes(digest);
    out << label << ": " << printable(name, 256) << " (stop reason \"" << printable(digest.stopReason, kShownCharacters)
        << "\", " << (minutes ? twoSignificant(*minutes) : std::string("?")) << " minutes measured, "
        << digest.comparableIntervals << " comparable intervals)\n";
  };
  side("A", first, firstName);
  side("B", second, secondName);
  out << "Medians over comparable intervals, interquartile range in brackets:\n"
      << "  CPU, percent of one core: A " << medianText(first.cpuPercent, 1.0) << ", B "
      << medianText(second.cpuPercent, 1.0) << '\n'
      << "  Memory footprint, MiB:    A " << medianText(first.footprintBytes, kMebibyte) << ", B "
      << medianText(second.footprintBytes, kMebibyte) << '\n'
      << "  Frames per second:        A " << medianText(first.framesPerSecond, 1.0) << ", B "
      << medianText(second.framesPerSecond, 1.0) << '\n';
  kindList(out, "Warning kinds only in A: ", comparison.onlyInFirst, first);
  kindList(out, "Warning kinds only in B: ", comparison.onlyInSecond, second);
  out << "Channels whose traffic differs most (calls per minute in A, in B; calls in brackets):\n";
  for (std::size_t index = 0; index < comparison.channels.size() && index < kListedEntries; ++index) {
    const ChannelDifference& channel = comparison.channels[index];
    // Differences only fall from here on, so the first 0 means that no later channel differs
    // either.
    if (difference(channel) == 0) break;
    out << "    \"" << printable(channel.name, kShownCharacters) << "\": " << rateText(channel.firstPerMinute) << ", "
        << rateText(channel.secondPerMinute) << " (" << channel.first << ", " << channel.second << ")\n";
  }
}

ordered_json comparisonJson(const ReportDigest& first, const ReportDigest& second, const std::string& firstName,
                            const std::string& secondName) {
  const ReportComparison comparison = compareReports(first, second);
  const auto side = [](const ReportDigest& digest, const std::string& name) {
    return ordered_json{{"report", name},
                        {"stopReason", digest.stopReason},
                        {"measuredMinutes", optionalNumber(measuredMinutes(digest))},
                        {"comparableIntervals", digest.comparableIntervals},
                        {"cpuPercent", spreadJson(digest.cpuPercent)},
                        {"footprintBytes", spreadJson(digest.footprintBytes)},
                        {"framesPerSecond", spreadJson(digest.framesPerSecond)}};
  };
  ordered_json channels = ordered_json::array();
  for (const ChannelDifference& channel : comparison.channels) {
    // Channels without a difference are left out here as well, but the list is not capped at
    // kListedEntries.
    if (difference(channel) == 0) break;
    channels.push_back({{"name", channel.name},
                        {"callsA", channel.first},
                        {"callsB", channel.second},
                        {"perMinuteA", optionalNumber(channel.firstPerMinute)},
                        {"perMinuteB", optionalNumber(channel.secondPerMinute)}});
  }
  return ordered_json{{"a", side(first, firstName)},
                      {"b", side(second, secondName)},
                      {"warningKindsOnlyInA", kindsJson(comparison.onlyInFirst, first)},
                      {"warningKindsOnlyInB", kindsJson(comparison.onlyInSecond, second)},
                      {"channelsDifferingMost", channels}};
}

}  // namespace orn::tools::report
