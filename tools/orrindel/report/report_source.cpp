#include "orrindel/report/report_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/kernel/bounded_file.h"
#include "receiver/upload_verification.h"
#include "upload/report_upload.h"

namespace orn::tools::report {

ReportBytes readReportFile(const std::filesystem::path& file) {
  std::string whyNot;
  auto bytes = kernel::readFileAtMost(file, ORNReportUpload::kLargestReport, whyNot);
  if (!bytes) return {std::nullopt, "cannot read " + file.string() + ": " + whyNot};
  return {std::move(bytes), {}};
}

std::optional<std::string> reportIdentifier(const std::string& text) {
  std::string lower = text;
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (!receiver::isLowerCaseUuid(lower)) return std::nullopt;
  return lower;
}

StoredReports::StoredReports(std::filesystem::path dataFolder, std::string databaseUrl)
    : location_{std::move(dataFolder), std::move(databaseUrl)} {}

StoredReports::~StoredReports() = default;

receiver::ReportStore& StoredReports::store() {
  if (!store_) store_ = receiver::openReportStore(location_, receiver::StoreAccess::ReadOnly);
  return *store_;
}

ReportBytes StoredReports::read(const std::string& identifier) {
  const std::optional<std::string> reportId = reportIdentifier(identifier);
  if (!reportId) return {std::nullopt, "a report identifier is a UUID, not " + identifier};
  try {
    std::optional<receiver::StoredReport> stored = store().read(*reportId);
    if (!stored) return {std::nullopt, "no report " + *reportId + " in the " + store().description()};
    return {std::move(stored->body), {}};
  } catch (const receiver::StoreFailure& failure) {
    return {std::nullopt, failure.what()};
  }
}

std::optional<std::string> whyNoDataFolder(const std::filesystem::path& dataFolder) {
  struct stat status {};
  if (::stat(dataFolder.c_str(), &status) != 0) return dataFolder.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return dataFolder.string() + ": " + std::strerror(ENOTDIR);
  return std::nullopt;
}

}  // namespace orn::tools::report
