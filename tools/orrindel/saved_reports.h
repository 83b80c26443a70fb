#pragma once
// Where a drive writes the reports it was asked to keep: checked before the drive starts, so that
// an hour-long drive does not end in a file that cannot be written, and written once it is over.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orn::tools {

// Why `file` cannot take a report, with the system's reason ("No such file or directory" for a
// missing folder, "Is a directory", "Permission denied", ...), or nullopt when it can. Leaves the
// file as it was: one that did not exist is made and removed again.
std::optional<std::string> whyReportFileUnwritable(const std::filesystem::path& file);

// Why reports cannot be written into `folder`, as above: an existing one must be a folder that
// takes a new file; one that does not exist yet must be one that can be made (its nearest
// existing parent takes a new folder). Leaves everything as it was.
std::optional<std::string> whyReportFolderUnwritable(const std::filesystem::path& folder);

// Writes `bytes` to `file`, replacing it; the system's reason when it cannot.
std::optional<std::string> writeReport(const std::filesystem::path& file, const std::string& bytes);

struct DeliveredReport {
  std::string reportId;  // as the probe sent it
  std::string body;
};

// Writes each report to `folder` (made when missing) as "<n>-<report id>.json", n counting from 1
// in the order given; the system's reason when one cannot be written.
std::optional<std::string> writeReports(const std::filesystem::path& folder, const std::vector<DeliveredReport>& reports);

}  // namespace orn::tools
