/*
 * Picks the database from the location alone: an empty URL means the SQLite file, and any other
 * must pass the scheme check before PostgreSQL is opened, leaving the data folder unused.
 */
#include "receiver/report_store.h"

#include "receiver/postgres_report_store.h"
#include "receiver/sqlite_report_store.h"

namespace orn::receiver {

std::filesystem::path sqliteDatabaseFile(const std::filesystem::path& dataDirectory) {
  return dataDirectory / "reports.sqlite3";
}

bool isPostgresUrl(std::string_view url) {
  return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::unique_ptr<ReportStore> openReportStore(const StoreLocation& location, StoreAccess access,
                                             std::uint64_t sizeLimit) {
  if (location.databaseUrl.empty()) {
    return openSqliteReportStore(sqliteDatabaseFile(location.dataDirectory), access, sizeLimit);
  }
  if (!isPostgresUrl(location.databaseUrl)) {
    // A rejected URL can still hold a password, and StoreFailure messages must never show one.
    throw StoreFailure("the database URL is not postgresql://…: " + urlWithoutSecrets(location.databaseUrl));
  }
  return openPostgresReportStore(location.databaseUrl, access, sizeLimit);
}

}  // namespace orn::receiver
