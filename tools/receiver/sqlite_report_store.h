#pragma once
// The report store in one SQLite database file (WAL mode, each report in one transaction, synced
// before the transaction counts as committed; the log is copied back into the database on a
// thread of the store's own).

#include <cstdint>
#include <filesystem>
#include <memory>

#include "receiver/report_store.h"

namespace orn::receiver {

// Opens `databaseFile` (made, owner-only, when missing and `access` is ReadWrite). Throws
// StoreFailure.
std::unique_ptr<ReportStore> openSqliteReportStore(const std::filesystem::path& databaseFile, StoreAccess access,
                                                   std::uint64_t sizeLimit);

}  // namespace orn::receiver
