#pragma once
// Where `orrindel report` takes a report from: a report file, or the store of an `orrindel receive`
// (its SQLite database in a data folder, or its PostgreSQL database), opened read-only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "receiver/report_store.h"

namespace orn::tools::report {

struct ReportBytes {
  std::optional<std::string> bytes;
  std::string problem;  // why there are none, in English, with the system's reason when it gave one
};

// The bytes of a report file: at most the largest report the probe sends (6291456 bytes).
ReportBytes readReportFile(const std::filesystem::path& file);

// `text` as a report identifier: a UUID in either case, returned in the lower case the store
// keeps; nullopt when it is not one.
std::optional<std::string> reportIdentifier(const std::string& text);

// A receiver's store, opened on first use and kept open for the reports read after.
class StoredReports {
 public:
  // `dataFolder` holds the SQLite database unless `databaseUrl` names a PostgreSQL database.
  StoredReports(std::filesystem::path dataFolder, std::string databaseUrl);
  ~StoredReports();
  StoredReports(const StoredReports&) = delete;
  StoredReports& operator=(const StoredReports&) = delete;

  // The body kept under `identifier` (a UUID, either case).
  ReportBytes read(const std::string& identifier);

  // The store itself; throws receiver::StoreFailure when it cannot be opened.
  receiver::ReportStore& store();

 private:
  receiver::StoreLocation location_;
  std::unique_ptr<receiver::ReportStore> store_;
};

// Why `dataFolder` cannot be a receiver's data folder to read from (it must be an existing
// folder), with the system's reason; nullopt when it can.
std::optional<std::string> whyNoDataFolder(const std::filesystem::path& dataFolder);

}  // namespace orn::tools::report
