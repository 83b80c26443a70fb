#include "orrindel/report/report_source.h"

#include "platform/kernel/bounded_file.h"
#include "receiver/report_store.h"
#include "receiver/upload_verification.h"
#include "upload/report_upload.h"

namespace orn::tools::report {

ReportBytes readReportFile(const std::filesystem::path& file) {
  auto bytes = kernel::readFileAtMost(file, ORNReportUpload::kLargestReport);
  if (!bytes) {
    return {std::nullopt, "cannot read " + file.string() + " (unreadable, or larger than " +
                              std::to_string(ORNReportUpload::kLargestReport) + " bytes)"};
  }
  return {std::move(bytes), {}};
}

ReportBytes readStoredReport(const std::string& reportId, const std::filesystem::path& dataFolder,
                             const std::string& databaseUrl) {
  if (!receiver::isLowerCaseUuid(reportId)) return {std::nullopt, "a report identifier is a lower-case UUID"};
  try {
    const auto store = receiver::openReportStore({dataFolder, databaseUrl}, receiver::StoreAccess::ReadOnly);
    std::optional<receiver::StoredReport> stored = store->read(reportId);
    if (!stored) return {std::nullopt, "no report " + reportId + " in the " + store->description()};
    return {std::move(stored->body), {}};
  } catch (const receiver::StoreFailure& failure) {
    return {std::nullopt, failure.what()};
  }
}

}  // namespace orn::tools::report
