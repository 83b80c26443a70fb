#pragma once
// Where `orrindel report` takes a report from: a report file, or the store of an `orrindel receive`
// (a report identifier, the receiver's data folder and, for PostgreSQL, its database URL).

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

// The body kept under `reportId` (a lower-case UUID) in a receiver's store, opened read-only: the
// SQLite database in `dataFolder`, or the PostgreSQL database at `databaseUrl` when one is given.
ReportBytes readStoredReport(const std::string& reportId, const std::filesystem::path& dataFolder,
                             const std::string& databaseUrl);

}  // namespace orn::tools::report
