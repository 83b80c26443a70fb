#include "receiver/sqlite_report_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "receiver/wal_checkpointer.h"

namespace orn::receiver {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* database) const noexcept { sqlite3_close_v2(database); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Waits this long for another process that holds the database's write lock.
constexpr int kBusyTimeoutMilliseconds = 10'000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reports ("
    " report_id TEXT PRIMARY KEY NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " bytes INTEGER NOT NULL,"
    " received_at_ms INTEGER NOT NULL,"
    " body BLOB NOT NULL)";

// The total size is summed over this index, not over rows that begin with megabytes of body.
constexpr const char* kSizeIndex = "CREATE INDEX IF NOT EXISTS reports_bytes ON reports (bytes)";

// New unless the identifier is taken. (An INSERT … SELECT that reads the table it inserts into
// would first copy the row, megabytes of body, into a temporary table: the size limit is checked
// by a statement of its own in the same transaction.)
constexpr const char* kInsert =
    "INSERT INTO reports (report_id, sha256, bytes, received_at_ms, body) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT (report_id) DO NOTHING";
constexpr const char* kSelectKept = "SELECT sha256, bytes FROM reports WHERE report_id = ?1";
constexpr const char* kSelectReport =
    "SELECT report_id, sha256, bytes, received_at_ms, body FROM reports WHERE report_id = ?1";
constexpr const char* kSelectTotal = "SELECT COALESCE(SUM(bytes), 0) FROM reports";
constexpr const char* kSelectListing =
    "SELECT report_id, sha256, bytes, received_at_ms FROM reports WHERE received_at_ms >= ?1"
    " ORDER BY received_at_ms DESC, report_id";

std::string textColumn(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                         : std::string();
}

std::chrono::sys_time<std::chrono::milliseconds> now() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Makes the database file owner-only before SQLite does; its journal files take the same mode.
void createPrivately(const std::filesystem::path& file, const std::filesystem::path& shown) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0 && errno != EEXIST) {
    throw StoreFailure("cannot create " + shown.string() + ": " + std::strerror(errno));
  }
  if (descriptor >= 0) ::close(descriptor);
}

// The database file at the end of the links in its folder's path (a service manager may reach a
// state folder through one), so that SQLite, which refuses any link in a path, can open it. The
// file itself must not be a link: the store never writes reports through one into another file.
// Made when missing and `access` is ReadWrite.
std::filesystem::path reachDatabaseFile(const std::filesystem::path& file, StoreAccess access) {
  std::error_code error;
  const std::filesystem::path given = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const std::filesystem::path folder = std::filesystem::canonical(given, error);
  if (error == std::errc::no_such_file_or_directory && access == StoreAccess::ReadOnly) {
    throw StoreFailure("no report store at " + file.string());
  }
  if (error) throw StoreFailure("cannot reach " + given.string() + ": " + error.message());
  const std::filesystem::path resolved = folder / file.filename();
  struct stat status {};
  if (::lstat(resolved.c_str(), &status) == 0) {
    if (S_ISLNK(status.st_mode)) {
      throw StoreFailure(file.string() +
                         " is a symbolic link: the store is kept in a file of its own, never through a link");
    }
    return resolved;
  }
  if (errno != ENOENT) throw StoreFailure("cannot reach " + file.string() + ": " + std::strerror(errno));
  if (access == StoreAccess::ReadOnly) throw StoreFailure("no report store at " + file.string());
  createPrivately(resolved, file);
  return resolved;
}

class SqliteReportStore final : public ReportStore {
 public:
  SqliteReportStore(const std::filesystem::path& file, StoreAccess access, std::uint64_t sizeLimit)
      : file_(file), sizeLimit_(std::min<std::uint64_t>(sizeLimit, std::numeric_limits<std::int64_t>::max())) {
    const std::filesystem::path resolved = reachDatabaseFile(file, access);
    sqlite3* opened = nullptr;
    const int flags = (access == StoreAccess::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int result = sqlite3_open_v2(resolved.c_str(), &opened, flags, nullptr);
    database_.reset(opened);
    if (result != SQLITE_OK) fail("cannot open");
    sqlite3_busy_timeout(database_.get(), kBusyTimeoutMilliseconds);
    if (access == StoreAccess::ReadWrite) {
      // Large pages suit bodies of megabytes; the size only applies to a database not written yet.
      execute("PRAGMA page_size = 65536");
      execute("PRAGMA journal_mode = WAL");
      execute("PRAGMA synchronous = FULL");
      // Checkpoints run on a thread of their own, not in the commit that a 201 waits for.
      execute("PRAGMA wal_autocheckpoint = 0");
      // A log that grew while a reader held its checkpoint back is cut to this when it restarts.
      execute("PRAGMA journal_size_limit = 67108864");
      execute(kSchema);
      execute(kSizeIndex);
      insert_ = prepare(kInsert);
      checkpointer_ = std::make_unique<WalCheckpointer>(resolved);
    }
    selectKept_ = prepare(kSelectKept);
    selectReport_ = prepare(kSelectReport);
    selectTotal_ = prepare(kSelectTotal);
    selectListing_ = prepare(kSelectListing);
  }

  StoreOutcome keep(const ReportToStore& report) override {
    const std::lock_guard lock(mutex_);
    if (!insert_) throw StoreFailure(description() + " is open for reading only");
    // The previous report's checkpoint ran while this one arrived; once it is done, this commit
    // writes the log from its start again.
    checkpointer_->awaitCaughtUp();
    execute("BEGIN IMMEDIATE");
    try {
      StoreOutcome outcome = keepInTransaction(report);
      if (outcome.verdict == StoreVerdict::Stored && report.confirm && !report.confirm()) {
        execute("ROLLBACK");
        outcome.verdict = StoreVerdict::Withdrawn;
        return outcome;
      }
      execute("COMMIT");
      if (outcome.verdict == StoreVerdict::Stored) checkpointer_->nudge();
      return outcome;
    } catch (...) {
      sqlite3_exec(database_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::optional<StoredReport> read(std::string_view reportId) override {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* select = selectReport_.get();
    const Reset reset{select};
    bindText(select, 1, reportId);
    const int step = sqlite3_step(select);
    if (step == SQLITE_DONE) return std::nullopt;
    if (step != SQLITE_ROW) fail("cannot read from");
    StoredReport stored;
    stored.reportId = textColumn(select, 0);
    stored.sha256 = textColumn(select, 1);
    stored.bytes = static_cast<std::uint64_t>(sqlite3_column_int64(select, 2));
    stored.receivedAt = std::chrono::sys_time<std::chrono::milliseconds>(
        std::chrono::milliseconds(sqlite3_column_int64(select, 3)));
    const auto* body = static_cast<const char*>(sqlite3_column_blob(select, 4));
    stored.body.assign(body != nullptr ? body : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 4)));
    return stored;
  }

  std::vector<ReportListing> list(std::chrono::sys_time<std::chrono::milliseconds> since) override {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* select = selectListing_.get();
    const Reset reset{select};
    sqlite3_bind_int64(select, 1, since.time_since_epoch().count());
    std::vector<ReportListing> listing;
    for (int step = sqlite3_step(select); step != SQLITE_DONE; step = sqlite3_step(select)) {
      if (step != SQLITE_ROW) fail("cannot read from");
      listing.push_back(ReportListing{textColumn(select, 0), textColumn(select, 1),
                                      static_cast<std::uint64_t>(sqlite3_column_int64(select, 2)),
                                      std::chrono::sys_time<std::chrono::milliseconds>(
                                          std::chrono::milliseconds(sqlite3_column_int64(select, 3)))});
    }
    return listing;
  }

  std::uint64_t bytesKept() override {
    const std::lock_guard lock(mutex_);
    return totalBytes();
  }

  std::string description() const override { return "SQLite database " + file_.string(); }

 private:
  // Resets a prepared statement and its bindings when the statement's use ends.
  struct Reset {
    sqlite3_stmt* statement;
    ~Reset() {
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
    }
  };

  StoreOutcome keepInTransaction(const ReportToStore& report) {
    // The write lock is held: the total cannot change before the insert.
    const bool fits = report.body.size() <= sizeLimit_ && totalBytes() <= sizeLimit_ - report.body.size();
    if (fits) {
      sqlite3_stmt* insert = insert_.get();
      const Reset reset{insert};
      bindText(insert, 1, report.reportId);
      bindText(insert, 2, report.sha256);
      sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(report.body.size()));
      sqlite3_bind_int64(insert, 4, now().time_since_epoch().count());
      // The body is bound without a copy: it outlives the statement's use.
      sqlite3_bind_blob64(insert, 5, report.body.data(), report.body.size(), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) fail("cannot write to");
      if (sqlite3_changes(database_.get()) == 1) {
        return {StoreVerdict::Stored, std::string(report.reportId), std::string(report.sha256), report.body.size()};
      }
    }
    sqlite3_stmt* select = selectKept_.get();
    const Reset reset{select};
    bindText(select, 1, report.reportId);
    const int step = sqlite3_step(select);
    if (step == SQLITE_DONE) {
      return {StoreVerdict::Full, std::string(report.reportId), std::string(report.sha256), report.body.size()};
    }
    if (step != SQLITE_ROW) fail("cannot read from");
    StoreOutcome outcome{StoreVerdict::AlreadyStored, std::string(report.reportId), textColumn(select, 0),
                         static_cast<std::uint64_t>(sqlite3_column_int64(select, 1))};
    if (outcome.sha256 != report.sha256) outcome.verdict = StoreVerdict::DifferentDigest;
    return outcome;
  }

  std::uint64_t totalBytes() {
    sqlite3_stmt* select = selectTotal_.get();
    const Reset reset{select};
    if (sqlite3_step(select) != SQLITE_ROW) fail("cannot read from");
    return static_cast<std::uint64_t>(sqlite3_column_int64(select, 0));
  }

  void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  Statement prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database_.get(), sql, -1, &statement, nullptr) != SQLITE_OK) fail("cannot prepare");
    return Statement(statement);
  }

  void execute(const char* sql) {
    if (sqlite3_exec(database_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot use");
  }

  [[noreturn]] void fail(const std::string& what) const {
    const char* reason = database_ ? sqlite3_errmsg(database_.get()) : "out of memory";
    if (database_ && sqlite3_errcode(database_.get()) == SQLITE_FULL) {
      throw StoreOutOfSpace(what + " " + description() + ": " + reason);
    }
    throw StoreFailure(what + " " + description() + ": " + reason);
  }

  const std::filesystem::path file_;
  const std::uint64_t sizeLimit_;
  std::mutex mutex_;
  Database database_;
  Statement insert_;
  Statement selectKept_;
  Statement selectReport_;
  Statement selectTotal_;
  Statement selectListing_;
  std::unique_ptr<WalCheckpointer> checkpointer_;  // when writing
};

}  // namespace

std::unique_ptr<ReportStore> openSqliteReportStore(const std::filesystem::path& databaseFile, StoreAccess access,
                                                   std::uint64_t sizeLimit) {
  return std::make_unique<SqliteReportStore>(databaseFile, access, sizeLimit);
}

}  // namespace orn::receiver
