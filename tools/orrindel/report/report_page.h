#pragma once
// The report as one self-contained HTML page: inline CSS and SVG plots drawn here, no script, no
// font, image or style sheet from anywhere else, so the page opens offline and asks the network
// for nothing. Every text from the report is escaped for HTML after printable() has escaped its
// control characters.

#include <string>
#include <string_view>

#include "orrindel/report/report_digest.h"

namespace orn::tools::report {

// The page: the summary, CPU percent and memory over time with the application phases shaded
// and observation gaps marked, frames enqueued per second, a timeline of warning events, lock
// and display signals and application-state notifications, and tables of channels and warning
// kinds. `source` names the report on the page (a file name, escaped here).
std::string reportPage(const ReportDigest& digest, std::string_view source);

// `text` made safe inside HTML text and attribute values (after printable()).
std::string htmlText(std::string_view text, std::size_t characters);

}  // namespace orn::tools::report
