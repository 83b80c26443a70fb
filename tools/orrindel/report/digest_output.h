#pragma once
// A report's digest as the command prints it: lines for a reader, or JSON for a script. Every
// text that came from the report is escaped and cut (printable.h), and every list is bounded.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <iosfwd>
#include <string>

#include "orrindel/report/report_digest.h"

namespace orn::tools::report {

// Lists in the output show at most this many entries, and say how many more there were.
inline constexpr std::size_t kListedEntries = 12;
// Report text is cut to this many characters.
inline constexpr std::size_t kShownCharacters = 96;

// "Duration:", "Samples:", "CPU:", "Memory:", "Frames:", "Channels:", "Warnings:", "Lock signals:",
// "Evidence:" and "Drops and truncation:" lines, with indented lists below some of them.
void writeDigest(const ReportDigest& digest, std::ostream& out);

// The same as one JSON object, whole: every list entry and every text as the report has it;
// numbers that are not known are null.
nlohmann::ordered_json digestJson(const ReportDigest& digest);

// A spread as JSON ({"count", "minimum", "lowerQuartile", "median", "upperQuartile",
// "maximum"}), or null.
nlohmann::ordered_json spreadJson(const std::optional<Spread>& spread);

// `value` as the command prints JSON: indented, ASCII only with standard escapes.
std::string jsonOutput(const nlohmann::ordered_json& value);

// "3.1" with one decimal, for figures shown to a reader.
std::string oneDecimal(double value);

}  // namespace orn::tools::report
