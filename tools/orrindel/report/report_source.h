#pragma once
// Where `orrindel report` takes a report from. A report file today; a receiver's store (ID
// --data DIR) goes behind the same kind of function, returning the report's bytes.

#include <filesystem>
#include <optional>
#include <string>

namespace orn::tools::report {

struct ReportBytes {
  std::optional<std::string> bytes;
  std::string problem;  // why there are none, in English
};

// The bytes of a report file: at most the largest report the probe sends (6291456 bytes).
ReportBytes readReportFile(const std::filesystem::path& file);

}  // namespace orn::tools::report
