#include "orrindel/report/report_page.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "orrindel/report/digest_output.h"
#include "orrindel/report/printable.h"

namespace orn::tools::report {
namespace {

// Plot geometry, in SVG user units.
constexpr double kWidth = 960;
constexpr double kHeight = 200;
constexpr double kLeft = 124;
constexpr double kRight = 16;
constexpr double kTop = 12;
constexpr double kBottom = 28;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;
// Rows of the event timeline.
constexpr double kRowHeight = 34;
// Entries in the page's tables.
constexpr std::size_t kTableRows = 128;

const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 24px; color: #1d1d1f; background: #fff; }
h1 { font-size: 20px; } h2 { font-size: 16px; margin-top: 28px; }
pre { background: #f5f5f7; padding: 12px; overflow-x: auto; white-space: pre-wrap; }
svg { display: block; border: 1px solid #d2d2d7; background: #fff; }
.legend span { display: inline-block; margin-right: 16px; }
.swatch { display: inline-block; width: 12px; height: 12px; vertical-align: middle; margin-right: 4px; border: 1px solid #999; }
table { border-collapse: collapse; } td, th { border: 1px solid #d2d2d7; padding: 3px 8px; text-align: left; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
)";

struct PhaseStyle {
  const char* fill;
  const char* name;
};

PhaseStyle phaseStyle(int appState) {
  switch (appState) {
    case 0: return {"#e3f4e6", "active"};
    case 1: return {"#fdf1cf", "inactive"};
    case 2: return {"#e1e3ee", "background"};
    default: return {"#ffffff", "unknown"};
  }
}

std::string number(double value) {
  std::ostringstream out;
  out.precision(6);
  out << value;
  return out.str();
}

class TimeScale {
 public:
  explicit TimeScale(double end) : end_(end > 0 && std::isfinite(end) ? end : 1.0) {}
  double x(double elapsed) const { return kLeft + std::clamp(elapsed / end_, 0.0, 1.0) * kPlotWidth; }
  double end() const { return end_; }

 private:
  double end_;
};

std::string timeLabel(double seconds) {
  if (seconds >= 120) return oneDecimal(seconds / 60.0) + " min";
  return oneDecimal(seconds) + " s";
}

void timeAxis(std::ostream& svg, const TimeScale& time, double bottom) {
  for (int tick = 0; tick <= 6; ++tick) {
    const double elapsed = time.end() * tick / 6.0;
    const double x = time.x(elapsed);
    svg << "<line x1='" << number(x) << "' x2='" << number(x) << "' y1='" << number(bottom) << "' y2='"
        << number(bottom + 4) << "' stroke='#888'/>"
        << "<text x='" << number(x) << "' y='" << number(bottom + 16) << "' font-size='11' text-anchor='middle'>"
        << timeLabel(elapsed) << "</text>";
  }
}

void phaseBands(std::ostream& svg, const TimeScale& time, const ReportDigest& digest, double top, double height) {
  for (const Phase& phase : digest.phases) {
    const PhaseStyle style = phaseStyle(phase.appState);
    svg << "<rect class='phase' x='" << number(time.x(phase.from)) << "' y='" << number(top) << "' width='"
        << number(std::max(0.5, time.x(phase.to) - time.x(phase.from))) << "' height='" << number(height) << "' fill='"
        << style.fill << "'><title>" << style.name << (phase.comparable ? "" : ", not comparable") << "</title></rect>";
  }
  for (const Gap& gap : digest.gaps) {
    svg << "<rect class='gap' x='" << number(time.x(gap.from)) << "' y='" << number(top) << "' width='"
        << number(std::max(1.0, time.x(gap.to) - time.x(gap.from))) << "' height='" << number(height)
        << "' fill='url(#gap)'><title>observation gap of " << oneDecimal(gap.to - gap.from) << " s</title></rect>"
        << "<rect class='gap-bar' x='" << number(time.x(gap.from)) << "' y='" << number(top) << "' width='"
        << number(std::max(2.0, time.x(gap.to) - time.x(gap.from))) << "' height='5' fill='#c0392b'/>";
  }
}

// A value over time: the series as a line, comparable intervals as filled dots, others hollow.
std::string lineChart(const ReportDigest& digest, const TimeScale& time, const std::vector<TimedValue>& series,
                      double scale, const char* unit, const char* color) {
  double highest = 0;
  for (const TimedValue& point : series) highest = std::max(highest, point.value / scale);
  highest = highest > 0 ? highest * 1.1 : 1.0;
  const auto y = [&](double value) { return kTop + kPlotHeight - std::clamp(value / scale / highest, 0.0, 1.0) * kPlotHeight; };
  std::ostringstream svg;
  svg << "<svg class='plot' viewBox='0 0 " << kWidth << ' ' << kHeight << "' width='" << kWidth << "' height='" << kHeight
      << "' xmlns='http://www.w3.org/2000/svg'>";
  phaseBands(svg, time, digest, kTop, kPlotHeight);
  for (int tick = 0; tick <= 2; ++tick) {
    const double value = highest * tick / 2.0;
    const double at = kTop + kPlotHeight - kPlotHeight * tick / 2.0;
    svg << "<line x1='" << kLeft << "' x2='" << kWidth - kRight << "' y1='" << number(at) << "' y2='" << number(at)
        << "' stroke='#ccc' stroke-dasharray='3 3'/><text x='" << kLeft - 6 << "' y='" << number(at + 4)
        << "' font-size='11' text-anchor='end'>" << oneDecimal(value) << unit << "</text>";
  }
  timeAxis(svg, time, kTop + kPlotHeight);
  if (series.empty()) {
    svg << "<text x='" << kLeft + kPlotWidth / 2 << "' y='" << kTop + kPlotHeight / 2
        << "' text-anchor='middle' fill='#888'>no value in this report</text>";
  } else {
    svg << "<polyline fill='none' stroke='" << color << "' stroke-width='2' points='";
    for (const TimedValue& point : series) svg << number(time.x(point.elapsed)) << ',' << number(y(point.value)) << ' ';
    svg << "'/>";
    for (const TimedValue& point : series) {
      svg << "<circle cx='" << number(time.x(point.elapsed)) << "' cy='" << number(y(point.value)) << "' r='3' stroke='"
          << color << "' fill='" << (point.comparable ? color : "#fff") << "'><title>" << timeLabel(point.elapsed) << ": "
          << oneDecimal(point.value / scale) << unit << (point.comparable ? "" : " (interval not comparable)")
          << "</title></circle>";
    }
  }
  svg << "</svg>";
  return svg.str();
}

struct TimelineRow {
  const char* name;
  const char* color;
  const std::vector<Mark>* marks;
};

std::string timelineChart(const ReportDigest& digest, const TimeScale& time) {
  const TimelineRow rows[] = {{"warning events", "#d35400", &digest.warningMarks},
                              {"lock and display", "#2c3e50", &digest.lockMarks},
                              {"application state", "#8e44ad", &digest.appStateMarks}};
  const double height = kTop + kRowHeight * std::size(rows) + kBottom;
  std::ostringstream svg;
  svg << "<svg class='plot' viewBox='0 0 " << kWidth << ' ' << number(height) << "' width='" << kWidth << "' height='"
      << number(height) << "' xmlns='http://www.w3.org/2000/svg'>";
  phaseBands(svg, time, digest, kTop, kRowHeight * std::size(rows));
  double top = kTop;
  for (const TimelineRow& row : rows) {
    svg << "<text x='" << kLeft - 6 << "' y='" << number(top + kRowHeight / 2 + 4) << "' font-size='11' text-anchor='end'>"
        << row.name << "</text>";
    for (const Mark& mark : *row.marks) {
      const double x = time.x(mark.elapsed);
      svg << "<line x1='" << number(x) << "' x2='" << number(x) << "' y1='" << number(top + 4) << "' y2='"
          << number(top + kRowHeight - 4) << "' stroke='" << row.color << "' stroke-width='2'><title>"
          << timeLabel(mark.elapsed) << ": " << htmlText(mark.label, kShownCharacters) << "</title></line>";
    }
    top += kRowHeight;
  }
  timeAxis(svg, time, top);
  svg << "</svg>";
  return svg.str();
}

void legend(std::ostream& page) {
  page << "<p class='legend'>";
  for (int state = 0; state <= 2; ++state) {
    const PhaseStyle style = phaseStyle(state);
    page << "<span><span class='swatch' style='background:" << style.fill << "'></span>" << style.name << "</span>";
  }
  page << "<span><span class='swatch' style='background:#f5b7b1'></span>observation gap</span>"
       << "<span>filled dot: comparable interval; hollow: not comparable</span></p>";
}

void channelTable(std::ostream& page, const ReportDigest& digest) {
  page << "<table id='channels'><tr><th>Channel</th><th>Calls</th><th>Directions</th></tr>";
  std::size_t rows = 0;
  for (const ChannelTraffic& channel : digest.channels) {
    if (rows++ == kTableRows) break;
    page << "<tr><td>" << htmlText(channel.name, kShownCharacters) << "</td><td class='number'>" << channel.calls
         << "</td><td class='number'>" << channel.directions << "</td></tr>";
  }
  page << "</table>";
  if (digest.channels.size() > kTableRows) page << "<p>... and " << digest.channels.size() - kTableRows << " more</p>";
}

void warningKindTable(std::ostream& page, const ReportDigest& digest) {
  const auto at = [](const std::optional<double>& elapsed) { return elapsed ? timeLabel(*elapsed) : std::string("?"); };
  page << "<table id='warning-kinds'><tr><th>Kind</th><th>Channel</th><th>Occurrences</th><th>First</th><th>Last</th></tr>";
  std::size_t rows = 0;
  for (const WarningKind& kind : digest.warningKinds) {
    if (rows++ == kTableRows) break;
    page << "<tr><td>" << htmlText(kind.key, kShownCharacters) << "</td><td>" << htmlText(kind.channel, kShownCharacters)
         << "</td><td class='number'>" << kind.occurrences << "</td><td>" << at(kind.firstElapsed) << "</td><td>"
         << at(kind.lastElapsed) << "</td></tr>";
  }
  page << "</table>";
}

}  // namespace

std::string htmlText(std::string_view text, std::size_t characters) {
  std::string out;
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

std::string reportPage(const ReportDigest& digest, std::string_view source) {
  double end = digest.measuredSeconds.value_or(0);
  for (const auto* series : {&digest.cpuSeries, &digest.footprintSeries}) {
    if (!series->empty()) end = std::max(end, series->back().elapsed);
  }
  const TimeScale time(end);
  std::ostringstream summary;
  writeDigest(digest, summary);
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
       << "<meta http-equiv='Content-Security-Policy' content=\"default-src 'none'; style-src 'unsafe-inline'\">"
       << "<title>Orrindel report " << htmlText(digest.session, kShownCharacters) << "</title><style>" << kStyle
       << "</style></head><body>"
       << "<h1>Orrindel report</h1><p>" << htmlText(source, 256) << "</p>"
       << "<svg width='0' height='0' aria-hidden='true'><defs><pattern id='gap' width='6' height='6' "
       << "patternUnits='userSpaceOnUse' patternTransform='rotate(45)'><rect width='3' height='6' fill='#e74c3c' "
       << "fill-opacity='0.45'/></pattern></defs></svg><pre id='summary'>";
  // The summary's lines are already escaped and cut; only the HTML characters remain to escape.
  std::istringstream lines(summary.str());
  for (std::string line; std::getline(lines, line);) page << htmlText(line, line.size()) << '\n';
  page << "</pre>";
  legend(page);
  page << "<h2>CPU, percent of one core</h2>" << lineChart(digest, time, digest.cpuSeries, 1.0, " %", "#0a84ff")
       << "<h2>Memory footprint</h2>" << lineChart(digest, time, digest.footprintSeries, 1024.0 * 1024.0, " MiB", "#30a14e")
       << "<h2>Frames enqueued per second</h2>" << lineChart(digest, time, digest.frameRateSeries, 1.0, "", "#bf5af2")
       << "<h2>Timeline</h2>" << timelineChart(digest, time) << "<h2>Channels by traffic</h2>";
  channelTable(page, digest);
  page << "<h2>Warning kinds</h2>";
  warningKindTable(page, digest);
  page << "</body></html>\n";
  return page.str();
}

}  // namespace orn::tools::report
