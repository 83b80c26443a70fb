/*
 * Builds self-contained HTML pages for one report or for a comparison of two, with styles, data,
 * chart library and drawing script all inline. Each page is written front to back into a string
 * stream: a head with the content policy, then tables and empty canvases, and last the JSON data
 * and the scripts that draw from it. Report text reaches the markup through htmlText and the data
 * block through printable and scriptSafeJson. The policy admits scripts by hash, so the chart
 * library given to pageStart and to pageEnd must be the same bytes.
 */
#include "orrindel/report/report_page.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>
#include <vector>

#include "orrindel/report/digest_output.h"
#include "orrindel/report/printable.h"
#include "orrindel/report/report_comparison.h"
#include "orrindel/report/report_page_script.h"
#include "platform/kernel/bounded_file.h"

namespace orn::tools::report {
namespace {

using nlohmann::ordered_json;

// The page's own script sits inline as it is.
static_assert(kReportPageScript.find("</script") == std::string_view::npos &&
              kReportPageScript.find("<!--") == std::string_view::npos);

// Chart.js 3's minified build is about 200 KB; anything far larger is not it.
constexpr std::size_t kLargestChartLibrary = 4 * 1024 * 1024;
// Entries in the page's tables.
constexpr std::size_t kTableRows = 128;
// Report text in the page's tables and legends is cut to this many characters.
constexpr std::size_t kPageCharacters = 160;

// Written into the page's style element without escaping. Screen charts have a fixed height, while
// the print rules release it and keep charts and table rows from being split across sheets.
const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #1d1d1f; background: #fff; }
main { max-width: 1280px; }
h1 { font-size: 20px; } h2 { font-size: 16px; margin-top: 28px; }
pre { background: #f5f5f7; padding: 12px; white-space: pre-wrap; overflow-wrap: anywhere; }
.chart { position: relative; width: 100%; height: 240px; }
.chart.timeline { height: 300px; }
.legend span { display: inline-block; margin-right: 16px; }
.swatch { display: inline-block; width: 12px; height: 12px; vertical-align: middle; margin-right: 4px; border: 1px solid #999; }
.hatch { background: repeating-linear-gradient(135deg, #f5b7b1 0 3px, #fff 3px 6px); border-top: 3px solid #c0392b; }
table { border-collapse: collapse; width: 100%; table-layout: auto; }
td, th { border: 1px solid #d2d2d7; padding: 3px 8px; text-align: left; vertical-align: top; overflow-wrap: anywhere; }
td.number, th.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.digest { color: #6e6e73; font: 12px ui-monospace, monospace; }
@media print {
  @page { size: A4; margin: 12mm; }
  body { margin: 0; font-size: 10pt; }
  main { max-width: none; }
  .chart, .chart.timeline { height: auto; break-inside: avoid; }
  canvas { max-width: 100% !important; height: auto !important; }
  h2 { break-after: avoid; }
  table { font-size: 9pt; }
  tr { break-inside: avoid; }
}
)";

struct PhaseStyle {
  const char* fill;
  const char* name;
};

// Maps an application state to its swatch colour and name. The default covers values outside 0 to
// 2, such as the -1 a TimedValue starts with.
PhaseStyle phaseStyle(int appState) {
  switch (appState) {
    case 0: return {"#e3f4e6", "active"};
    case 1: return {"#fdf1cf", "inactive"};
    case 2: return {"#e1e3ee", "background"};
    default: return {"#ffffff", "unknown"};
  }
}

// "sha256-…" for a Content-Security-Policy source: the Base64 of the script's SHA-256.
std::string scriptHash(std::string_view script) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest.data(), &length, EVP_sha256(), nullptr);
  // Base64 turns each 3 bytes, or a remainder of them, into 4 characters, and EVP_EncodeBlock adds
  // a terminating NUL, hence the extra byte. A SHA-256 digest of 32 bytes gives 44 characters.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  // The returned length does not count the NUL. The single quotes belong to the policy's syntax
  // for a hash source and must stay.
  return "'sha256-" + std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written)) + "'";
}

// JSON that may sit inside a <script> element: ASCII only, and no "<", ">" or "&" that could
// end the element or open a comment (they can only occur inside strings, as \u escapes).
std::string scriptSafeJson(const ordered_json& value) {
  // The replace handler substitutes bytes that are not valid UTF-8; the default handler would
  // throw and lose the whole page over one bad string.
  const std::string text = value.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<': safe += "\\u003c"; break;
      case '>': safe += "\\u003e"; break;
      case '&': safe += "\\u0026"; break;
      default: safe += c;
    }
  }
  return safe;
}

ordered_json seriesJson(const std::vector<TimedValue>& series) {
  // Starts as an array and not as a default value, so a series without points is written as [] and
  // not as null.
  ordered_json points = ordered_json::array();
  for (const TimedValue& point : series) {
    points.push_back({{"at", point.elapsed}, {"value", point.value}, {"state", point.appState}, {"comparable", point.comparable}});
  }
  return points;
}

// Appends without clearing, so several lists can share one array; the row name tells them apart
// afterwards. The text is escaped and cut by printable but not HTML-escaped, because it travels as
// JSON data.
void addMarks(ordered_json& marks, const char* row, const std::vector<Mark>& from) {
  for (const Mark& mark : from) {
    marks.push_back({{"row", row},
                     {"label", printable(mark.label, kPageCharacters)},
                     {"detail", printable(mark.detail, kPageCharacters)},
                     {"at", mark.elapsed}});
  }
}

// What the page's script draws for one drive.
ordered_json driveJson(const ReportDigest& digest, std::string_view label) {
  ordered_json phases = ordered_json::array();
  for (const Phase& phase : digest.phases) {
    phases.push_back({{"from", phase.from}, {"to", phase.to}, {"state", phase.appState}, {"comparable", phase.comparable}});
  }
  ordered_json gaps = ordered_json::array();
  for (const Gap& gap : digest.gaps) gaps.push_back({{"from", gap.from}, {"to", gap.to}});
  // Warning, lock and application marks go into one list in that order, each group with its own
  // row name. The list is not sorted by time across the groups.
  ordered_json marks = ordered_json::array();
  addMarks(marks, "warning", digest.warningMarks);
  addMarks(marks, "lock", digest.lockMarks);
  addMarks(marks, "app", digest.appStateMarks);
  return {{"label", printable(label, kPageCharacters)},
          {"series", {{"cpu", seriesJson(digest.cpuSeries)},
                      {"memory", seriesJson(digest.footprintSeries)},
                      {"fps", seriesJson(digest.frameRateSeries)}}},
          {"phases", phases},
          {"gaps", gaps},
          {"marks", marks}};
}

// The time the charts' axis spans: the measurement, or the last sample when that is later.
double timeEnd(const ReportDigest& digest) {
  // With 118.4 measured seconds and a last sample at 120.1, the axis ends at 120.1. Only the last
  // element of each series is looked at, so the series must be in time order. A report with
  // neither a length nor samples gets 1.0, which keeps the axis from having zero width.
  double end = digest.measuredSeconds.value_or(0);
  for (const auto* series : {&digest.cpuSeries, &digest.footprintSeries, &digest.frameRateSeries}) {
    if (!series->empty()) end = std::max(end, series->back().elapsed);
  }
  return end > 0 ? end : 1.0;
}

std::string timeLabel(double seconds) {
  // Two minutes is the switch: 119 seconds stays in seconds, while 150 seconds is shown as 2.5
  // minutes.
  if (seconds >= 120) return oneDecimal(seconds / 60.0) + " min";
  return oneDecimal(seconds) + " s";
}

void pageStart(std::ostream& page, std::string_view title, std::string_view chartLibrary) {
  page << "<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
       << "<meta name='viewport' content='width=device-width, initial-scale=1'>"
       << "<meta http-equiv='Content-Security-Policy' content=\"" << pagePolicy(chartLibrary) << "\">"
       << "<title>" << htmlText(title, kPageCharacters) << "</title><style>" << kStyle << "</style></head><body><main>";
}

void pageEnd(std::ostream& page, const ordered_json& data, std::string_view chartLibrary) {
  // The order matters: inline scripts run as they are parsed, so the data and the library must be
  // in place before the page's script, and the canvases already stand above. Nothing may be added
  // between a script's tags and its text, not even a newline, or its hash would no longer match
  // the policy. The data block is not executed and needs no hash.
  page << "<script type='application/json' id='report-data'>" << scriptSafeJson(data) << "</script>"
       << "<script>" << chartLibrary << "</script><script>" << kReportPageScript << "</script></main></body></html>\n";
}

// Heading, id and description go into the markup unescaped, so callers must pass fixed text, as
// they do here, and not text from a report.
void chart(std::ostream& page, const char* heading, const char* id, const char* description, bool timeline = false) {
  page << "<h2>" << heading << "</h2><div class='chart" << (timeline ? " timeline" : "") << "'><canvas id='" << id
       << "' role='img' aria-label='" << description << "'></canvas></div>";
}

void phaseLegend(std::ostream& page) {
  page << "<p class='legend'>";
  // Covers the three known states; the unknown style has no legend entry. The inline style
  // attributes depend on the policy allowing inline styles.
  for (int state = 0; state <= 2; ++state) {
    const PhaseStyle style = phaseStyle(state);
    page << "<span><span class='swatch' style='background:" << style.fill << "'></span>" << style.name << "</span>";
  }
  page << "<span><span class='swatch hatch'></span>observation gap</span>"
       << "<span>filled dot: comparable interval; hollow: not comparable</span></p>";
}

void channelTable(std::ostream& page, const ReportDigest& digest) {
  page << "<table id='channels'><tr><th>Channel</th><th class='number'>Calls</th><th class='number'>Per minute</th>"
       << "<th class='number'>Directions</th></tr>";
  const std::optional<double> minutes = measuredMinutes(digest);
  std::size_t rows = 0;
  for (const ChannelTraffic& channel : digest.channels) {
    // The comparison uses the count before the increment, so exactly kTableRows rows are written.
    // With 130 channels the table shows 128 and the line below it says 2 more; as the list is
    // busiest first, the quietest are left out.
    if (rows++ == kTableRows) break;
    page << "<tr><td>" << htmlText(channel.name, kPageCharacters) << "</td><td class='number'>" << channel.calls
         << "</td><td class='number'>" << (minutes ? twoSignificant(static_cast<double>(channel.calls) / *minutes) : "?")
         << "</td><td class='number'>" << channel.directions << "</td></tr>";
  }
  page << "</table>";
  if (digest.channels.size() > kTableRows) page << "<p>... and " << digest.channels.size() - kTableRows << " more</p>";
}

// Writes the first two cells of a row that the caller has opened and must finish. The key is shown
// cut to 16 characters, with a longer form in the tooltip.
void kindCells(std::ostream& page, const WarningKind& kind) {
  page << "<td>" << htmlText(kind.identity.empty() ? std::string("(no alert fields)") : kind.identity, kPageCharacters)
       << "<br><span class='digest' title='" << htmlText(kind.key, kPageCharacters) << "'>kind "
       << htmlText(kind.key, 16) << "</span></td><td>" << htmlText(kind.channel, kPageCharacters) << "</td>";
}

void warningKindTable(std::ostream& page, const ReportDigest& digest) {
  // A time the report does not give is shown as "?", which keeps it apart from an event at zero
  // seconds.
  const auto at = [](const std::optional<double>& elapsed) { return elapsed ? timeLabel(*elapsed) : std::string("?"); };
  page << "<table id='warning-kinds'><tr><th>Kind</th><th>Channel</th><th class='number'>Occurrences</th>"
       << "<th class='number'>First</th><th class='number'>Last</th></tr>";
  std::size_t rows = 0;
  for (const WarningKind& kind : digest.warningKinds) {
    if (rows++ == kTableRows) break;
    page << "<tr>";
    kindCells(page, kind);
    page << "<td class='number'>" << kind.occurrences << "</td><td class='number'>" << at(kind.firstElapsed)
         << "</td><td class='number'>" << at(kind.lastElapsed) << "</td></tr>";
  }
  page << "</table>";
  if (digest.warningKinds.empty()) page << "<p>No warning kind in this report.</p>";
}

// The digest must be the one the kinds came from, because its measured minutes turn their counts
// into rates. The heading carries the full number of kinds, even when the table stops at
// kTableRows; with none, the heading stands alone with (0).
void kindsOnlyIn(std::ostream& page, const char* heading, const std::vector<WarningKind>& kinds, const ReportDigest& digest) {
  page << "<h2>" << heading << " (" << kinds.size() << ")</h2>";
  if (kinds.empty()) return;
  const std::optional<double> minutes = measuredMinutes(digest);
  page << "<table><tr><th>Kind</th><th>Channel</th><th class='number'>Occurrences</th><th class='number'>Per minute</th></tr>";
  std::size_t rows = 0;
  for (const WarningKind& kind : kinds) {
    if (rows++ == kTableRows) break;
    page << "<tr>";
    kindCells(page, kind);
    page << "<td class='number'>" << kind.occurrences << "</td><td class='number'>"
         << (minutes ? twoSignificant(static_cast<double>(kind.occurrences) / *minutes) : "?") << "</td></tr>";
  }
  page << "</table>";
}

// The scale divides all three figures, so they share a unit: a median of 209715200 bytes divided
// by kMebibyte gives 200 MiB. A missing spread means there were no values to summarise and reads
// "none".
std::string medianCell(const std::optional<Spread>& spread, double scale) {
  if (!spread) return "none";
  return twoSignificant(spread->median / scale) + " (" + twoSignificant(spread->lowerQuartile / scale) + " to " +
         twoSignificant(spread->upperQuartile / scale) + ")";
}

}  // namespace

std::optional<std::string> readChartLibrary(const std::filesystem::path& file, std::string& whyNot) {
  std::optional<std::string> text = kernel::readFileAtMost(file, kLargestChartLibrary, whyNot);
  if (!text) return std::nullopt;
  std::string lower(*text);
  // HTML matches end tags without regard to case, so the search runs on a lower-case copy while
  // the text returned keeps its original bytes. The parameter is unsigned char because tolower is
  // undefined for negative values other than EOF.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("</script") != std::string::npos || lower.find("<!--") != std::string::npos) {
    whyNot = "it holds text that would end an inline script";
    return std::nullopt;
  }
  return text;
}

// Everything is refused by default, including network loads and images; what remains is inline
// style and the two scripts whose hashes appear here. A change to either script changes its hash,
// so the policy has to be computed from the very text that is embedded.
std::string pagePolicy(std::string_view chartLibrary) {
  return "default-src 'none'; style-src 'unsafe-inline'; script-src " + scriptHash(chartLibrary) + ' ' +
         scriptHash(kReportPageScript);
}

std::string htmlText(std::string_view text, std::size_t characters) {
  std::string out;
  // The cut comes before the escaping, so the limit counts characters of the text and cannot split
  // an entity: "a<b" counts as three characters and is written as "a&lt;b". Both kinds of quote
  // are replaced because the result is also used inside attributes.
  for (const char c : printable(text, characters)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string reportPage(const ReportDigest& digest, std::string_view source, std::string_view chartLibrary) {
  std::ostringstream summary;
  writeDigest(digest, summary);
  std::ostringstream page;
  pageStart(page, "Orrindel report " + digest.session, chartLibrary);
  page << "<h1>Orrindel report</h1><p>" << htmlText(source, 256) << "</p><pre id='summary'>";
  // The summary's lines are already escaped and cut; only the HTML characters remain to escape.
  std::istringstream lines(summary.str());
  // A line has at least as many bytes as characters, so its own size as the limit cuts nothing
  // further. The newline is written outside htmlText and therefore reaches the pre element
  // unchanged.
  for (std::string line; std::getline(lines, line);) page << htmlText(line, line.size()) << '\n';
  page << "</pre>";
  phaseLegend(page);
  chart(page, "CPU, percent of one core", "cpu-chart", "CPU percent over time");
  chart(page, "Memory footprint", "memory-chart", "memory footprint over time");
  chart(page, "Frames enqueued per second", "fps-chart", "frames enqueued per second over time");
  chart(page, "Timeline", "timeline-chart", "warning events, lock and display signals, application state", true);
  page << "<h2>Channels by traffic</h2>";
  channelTable(page, digest);
  page << "<h2>Warning kinds</h2>";
  warningKindTable(page, digest);
  // A single report still goes into a list, so the data has the same shape as that of the
  // comparison page, which holds two drives.
  pageEnd(page, {{"end", timeEnd(digest)}, {"drives", ordered_json::array({driveJson(digest, source)})}}, chartLibrary);
  return page.str();
}

std::string comparisonPage(const ReportDigest& first, const ReportDigest& second, std::string_view firstName,
                           std::string_view secondName, std::string_view chartLibrary) {
  const ReportComparison comparison = compareReports(first, second);
  std::ostringstream page;
  pageStart(page, "Orrindel comparison", chartLibrary);
  const auto minutes = [](const ReportDigest& digest) {
    const std::optional<double> value = measuredMinutes(digest);
    return value ? twoSignificant(*value) : std::string("?");
  };
  page << "<h1>Orrindel comparison</h1><table id='drives'><tr><th></th><th>Report</th><th>Stop reason</th>"
       << "<th class='number'>Minutes measured</th><th class='number'>Comparable intervals</th></tr>";
  // The tuples hold pointers to the digests, which spares copying their series and lists for this
  // small table.
  for (const auto& [label, digest, name] : {std::tuple{"A", &first, firstName}, std::tuple{"B", &second, secondName}}) {
    page << "<tr><th>" << label << "</th><td>" << htmlText(name, 256) << "</td><td>"
         << htmlText(digest->stopReason, kPageCharacters) << "</td><td class='number'>" << minutes(*digest)
         << "</td><td class='number'>" << digest->comparableIntervals << "</td></tr>";
  }
  page << "</table><h2>Medians over comparable intervals (interquartile range)</h2><table id='medians'>"
       << "<tr><th></th><th class='number'>A</th><th class='number'>B</th></tr>"
       << "<tr><td>CPU, percent of one core</td><td class='number'>" << medianCell(first.cpuPercent, 1.0)
       << "</td><td class='number'>" << medianCell(second.cpuPercent, 1.0) << "</td></tr>"
       << "<tr><td>Memory footprint, MiB</td><td class='number'>" << medianCell(first.footprintBytes, kMebibyte)
       << "</td><td class='number'>" << medianCell(second.footprintBytes, kMebibyte) << "</td></tr>"
       << "<tr><td>Frames per second</td><td class='number'>" << medianCell(first.framesPerSecond, 1.0)
       << "</td><td class='number'>" << medianCell(second.framesPerSecond, 1.0) << "</td></tr></table>";
  // This page explains the two line styles instead of the phase colours, since both drives share
  // each chart.
  page << "<p class='legend'><span>A: solid line; B: dashed line</span>"
       << "<span>filled dot: comparable interval; hollow: not comparable</span></p>";
  chart(page, "CPU, percent of one core", "cpu-chart", "CPU percent over time, A and B");
  chart(page, "Memory footprint", "memory-chart", "memory footprint over time, A and B");
  chart(page, "Frames enqueued per second", "fps-chart", "frames enqueued per second over time, A and B");
  kindsOnlyIn(page, "Warning kinds only in A", comparison.onlyInFirst, first);
  // Each list is paired with its own digest; swapping them would divide one drive's counts by the
  // other's minutes.
  kindsOnlyIn(page, "Warning kinds only in B", comparison.onlyInSecond, second);
  page << "<h2>Channels whose traffic differs most</h2><table id='channels'><tr><th>Channel</th>"
       << "<th class='number'>A per minute</th><th class='number'>B per minute</th><th class='number'>A calls</th>"
       << "<th class='number'>B calls</th></tr>";
  std::size_t rows = 0;
  for (const ChannelDifference& channel : comparison.channels) {
    if (rows++ == kTableRows) break;
    // A rate that is absent shows as "?", while the call counts in the same row are still given as
    // they are.
    const auto rate = [](const std::optional<double>& value) { return value ? twoSignificant(*value) : std::string("?"); };
    page << "<tr><td>" << htmlText(channel.name, kPageCharacters) << "</td><td class='number'>" << rate(channel.firstPerMinute)
         << "</td><td class='number'>" << rate(channel.secondPerMinute) << "</td><td class='number'>" << channel.first
         << "</td><td class='number'>" << channel.second << "</td></tr>";
  }
  page << "</table>";
  // The prefix stands in front of the name, so it survives when driveJson cuts a long label to
  // kPageCharacters.
  const std::string labelA = "A: " + std::string(firstName);
  const std::string labelB = "B: " + std::string(secondName);
  pageEnd(page,
          {{"end", std::max(timeEnd(first), timeEnd(second))},
           {"drives", ordered_json::array({driveJson(first, labelA), driveJson(second, labelB)})}},
          chartLibrary);
  return page.str();
}

}  // namespace orn::tools::report
