#pragma once
// Where a report receiver keeps the reports it took: each report once, under its identifier, with
// its digest, size and time of arrival. The store decides, in one transaction per report, whether
// a report is new, the same one sent again, or a different one under an identifier already taken;
// a unique identifier in the database enforces it, so several receivers can share one store.
//
// Two kinds: SQLite, one database file in a data folder (the default), and PostgreSQL, given by a
// postgresql:// URL, for receivers on several machines. Both are safe to use from many threads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orn::receiver {

// A report as the store keeps it.
struct StoredReport {
  std::string reportId;  // lower-case canonical UUID text
  std::string sha256;    // 64 lower-case hexadecimal characters
  std::uint64_t bytes = 0;
  std::chrono::sys_time<std::chrono::milliseconds> receivedAt;
  std::string body;  // exactly as received
};

// What the store knows of a report without its body.
struct ReportListing {
  std::string reportId;
  std::string sha256;
  std::uint64_t bytes = 0;
  std::chrono::sys_time<std::chrono::milliseconds> receivedAt;
};

enum class StoreVerdict {
  Stored,           // new: kept now
  AlreadyStored,    // the same identifier and digest were kept before; nothing was written
  DifferentDigest,  // the identifier is taken by a report with another digest; nothing was written
  Full,             // keeping it would take the store past its size limit; nothing was written
  Withdrawn,        // new, but its confirmation failed before the commit; nothing was kept
};

// What the store did, and the identifier, digest and size it holds under that identifier (those
// of the report offered when it was Full).
struct StoreOutcome {
  StoreVerdict verdict;
  std::string reportId;
  std::string sha256;
  std::uint64_t bytes = 0;
};

// A report to keep; the views must outlive the call.
struct ReportToStore {
  std::string_view reportId;
  std::string_view sha256;
  std::string_view body;
  // Asked once a new report is written and before it is committed; false withdraws it. Lets the
  // server check the body's digest while the store writes the body. Empty: always commit.
  std::function<bool()> confirm;
};

class ReportStore {
 public:
  virtual ~ReportStore() = default;

  // Keeps the report unless its identifier is taken, or it does not fit under the size limit;
  // the verdict is committed before this returns. Throws StoreFailure when the database fails.
  virtual StoreOutcome keep(const ReportToStore& report) = 0;

  // The report kept under `reportId`, or nullopt. Throws StoreFailure when the database fails.
  virtual std::optional<StoredReport> read(std::string_view reportId) = 0;

  // The reports that arrived at or after `since`, newest first (by arrival, then identifier).
  // Throws StoreFailure when the database fails.
  virtual std::vector<ReportListing> list(std::chrono::sys_time<std::chrono::milliseconds> since) = 0;

  // The bodies' bytes kept in all.
  virtual std::uint64_t bytesKept() = 0;

  // "SQLite database DIR/reports.sqlite3", "PostgreSQL database NAME on HOST": for messages,
  // never with a password.
  virtual std::string description() const = 0;
};

// A store could not be opened, or failed while in use. The message is one line, fit to print:
// it never holds a password from a database URL.
class StoreFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The store's disk (or the database's) has no room left: the report could not be kept, and a
// client may try again once there is.
class StoreOutOfSpace : public StoreFailure {
 public:
  using StoreFailure::StoreFailure;
};

struct StoreLocation {
  std::filesystem::path dataDirectory;  // the SQLite database lives here, unless a URL is given
  std::string databaseUrl;              // postgresql://… or postgres://…; empty for SQLite
};

enum class StoreAccess {
  ReadWrite,  // makes the database and its table when missing
  ReadOnly,   // the database must exist; nothing is written
};

inline constexpr std::uint64_t kNoSizeLimit = UINT64_MAX;

// The SQLite database's file in a data folder.
std::filesystem::path sqliteDatabaseFile(const std::filesystem::path& dataDirectory);

// True for a URL that names a PostgreSQL database (postgresql:// or postgres://).
bool isPostgresUrl(std::string_view url);

// Opens the store at `location`. A report is refused as Full when the bodies kept would come to
// more than `sizeLimit` bytes with it. Throws StoreFailure.
std::unique_ptr<ReportStore> openReportStore(const StoreLocation& location, StoreAccess access,
                                             std::uint64_t sizeLimit = kNoSizeLimit);

}  // namespace orn::receiver
