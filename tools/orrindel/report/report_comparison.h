#pragma once
// Two drives side by side: CPU and memory over their comparable intervals (median and
// interquartile spread), frames per second, warning kinds that only one of them has, and the
// channels whose traffic differs most.

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <string>
#include <vector>

#include "orrindel/report/report_digest.h"

namespace orn::tools::report {

struct ChannelDifference {
  std::string name;  // report text
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

struct ReportComparison {
  std::vector<WarningKind> onlyInFirst;   // warning kinds by key, most frequent first
  std::vector<WarningKind> onlyInSecond;
  std::vector<ChannelDifference> channels;  // largest difference in calls first, then by name
};

ReportComparison compareReports(const ReportDigest& first, const ReportDigest& second);

// Lines for a reader; `firstName` and `secondName` label the columns (escaped here).
void writeComparison(const ReportDigest& first, const ReportDigest& second, const std::string& firstName,
                     const std::string& secondName, std::ostream& out);

nlohmann::ordered_json comparisonJson(const ReportDigest& first, const ReportDigest& second, const std::string& firstName,
                                      const std::string& secondName);

}  // namespace orn::tools::report
