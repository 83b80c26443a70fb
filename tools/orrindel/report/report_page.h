#pragma once
// The report as one self-contained HTML page: the summary, charts drawn in the browser by
// Chart.js, and tables. The charting library and the page's own script are inlined, the data the
// charts draw travels in the page as JSON, and the page's Content-Security-Policy allows exactly
// those two scripts and nothing from anywhere else, so the page opens offline and asks the
// network for nothing. Every text from a report is escaped for HTML (or for JSON inside the page)
// after printable() has escaped its control characters.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orrindel/report/report_digest.h"

namespace orn::tools::report {

// Where Chart.js 3 is read from: Debian's libjs-chart.js.
inline constexpr std::string_view kChartLibraryFile = "/usr/share/javascript/chart.js/chart.min.js";

// The charting library's text as a page may carry it inline; nullopt with the reason when it
// cannot be read, is unreasonably large, or holds text that would end its script element.
std::optional<std::string> readChartLibrary(const std::filesystem::path& file, std::string& whyNot);

// The page: the summary; CPU percent, memory and frames enqueued per second over time with the
// application phases shaded, observation gaps hatched and the lines broken across them; a
// timeline of warning events, lock and display signals and application-state notifications with
// a legend; tables of channels and warning kinds. `source` names the report on the page.
std::string reportPage(const ReportDigest& digest, std::string_view source, std::string_view chartLibrary);

// Two drives on the same axes: medians and spreads side by side, CPU, memory and frames per
// second over time, the warning kinds only one of them has and the channels whose traffic per
// minute differs most.
std::string comparisonPage(const ReportDigest& first, const ReportDigest& second, std::string_view firstName,
                           std::string_view secondName, std::string_view chartLibrary);

// The Content-Security-Policy the pages carry: nothing from anywhere, inline styles, and exactly
// the two inline scripts (the charting library and the page's own) by their SHA-256.
std::string pagePolicy(std::string_view chartLibrary);

// `text` made safe inside HTML text and attribute values (after printable()).
std::string htmlText(std::string_view text, std::size_t characters);

}  // namespace orn::tools::report
