#pragma once
// Two drives side by side: CPU and memory over their comparable intervals (median and
// interquartile spread), frames per second, warning kinds that only one of them has, and the
// channels whose traffic differs most. Counts are compared as rates per minute of measurement,
// so drives of different lengths compare fairly.

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "orrindel/report/report_digest.h"

namespace orn::tools::report {

struct ChannelDifference {
  std::string name;  // report text
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::optional<double> firstPerMinute;  // unknown when the drive's length is
  std::optional<double> secondPerMinute;
};

struct ReportComparison {
  std::vector<WarningKind> onlyInFirst;   // warning kinds by key, most frequent first
  std::vector<WarningKind> onlyInSecond;
  std::vector<ChannelDifference> channels;  // largest difference in calls per minute first, then by name
};

// The minutes a drive measured: its last event's time, else its wall-clock length; nullopt when
// neither is known or it is not above 0.
std::optional<double> measuredMinutes(const ReportDigest& digest);

ReportComparison compareReports(const ReportDigest& first, const ReportDigest& second);

// Lines for a reader; `firstName` and `secondName` label the columns (escaped here).
void writeComparison(const ReportDigest& first, const ReportDigest& second, const std::string& firstName,
                     const std::string& secondName, std::ostream& out);

// The whole comparison as JSON: every channel and warning kind, texts as they are.
nlohmann::ordered_json comparisonJson(const ReportDigest& first, const ReportDigest& second, const std::string& firstName,
                                      const std::string& secondName);

// `value` with at least two significant digits and never in exponent form: "0.031", "0.31",
// "3.1", "31", "312".
std::string twoSignificant(double value);

}  // namespace orn::tools::report
