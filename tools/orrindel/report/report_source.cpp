#include "orrindel/report/report_source.h"

#include "platform/kernel/bounded_file.h"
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

}  // namespace orn::tools::report
