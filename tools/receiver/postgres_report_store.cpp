/*
 * Stores reports as rows of one table, each operation running in a transaction on a connection of
 * its own. A Lease takes an idle connection or opens one and gives it back at the end, and
 * `guarded` turns the database library's exceptions into StoreFailure or StoreOutOfSpace. The idle
 * list is the one changing thing that threads share, under its mutex. keep inserts first and works
 * out its verdict from what the insert did, so the database settles duplicates and the size limit
 * across receivers.
 */
#include "receiver/postgres_report_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <pqxx/pqxx>
#include <vector>

namespace orn::receiver {
namespace {

// `bytes` repeats the body's size so that sums and listings need not read the bodies. IF NOT
// EXISTS lets each start that may write run this.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reports ("
    " report_id text PRIMARY KEY,"
    " sha256 text NOT NULL,"
    " bytes bigint NOT NULL,"
    " received_at_ms bigint NOT NULL,"
    " body bytea NOT NULL)";

// New unless the identifier is taken (a concurrent insert of the same identifier waits for the
// other transaction and then does nothing), and only while the bodies kept stay within the limit.
constexpr const char* kInsert =
    "INSERT INTO reports (report_id, sha256, bytes, received_at_ms, body)"
    " SELECT $1::text, $2::text, $3::bigint, $4::bigint, $5::bytea"
    " WHERE (SELECT COALESCE(SUM(bytes), 0) FROM reports) + $3::bigint <= $6::numeric"
    " ON CONFLICT (report_id) DO NOTHING";
// Two transactions could each pass the check above before either commits. A report that was
// written is therefore checked again under this lock, which a transaction holds until it ends, so
// that the receivers sharing a database check their new reports one at a time (the lock is taken
// after the body is written: only the check and the commit wait for each other).
constexpr const char* kLockSizeCheck = "SELECT pg_advisory_xact_lock(7957419310394091621)";
// Adds no size of its own, unlike the check in kInsert: the new row is already in the table and so
// in the sum.
constexpr const char* kWithinLimit = "SELECT COALESCE(SUM(bytes), 0) <= $1::numeric FROM reports";
constexpr const char* kSelectKept = "SELECT sha256, bytes FROM reports WHERE report_id = $1";
constexpr const char* kSelectReport =
    "SELECT report_id, sha256, bytes, received_at_ms, body FROM reports WHERE report_id = $1";
// SUM over no rows is NULL, hence COALESCE; over a bigint column it is numeric, hence the cast
// back.
constexpr const char* kSelectTotal = "SELECT COALESCE(SUM(bytes), 0)::bigint FROM reports";
constexpr const char* kSelectListing =
    "SELECT report_id, sha256, bytes, received_at_ms FROM reports WHERE received_at_ms >= $1"
    " ORDER BY received_at_ms DESC, report_id";

// How long a connection may take to be made, unless the URL or PGCONNECT_TIMEOUT says: a server
// that is unreachable or does not answer fails the operation instead of holding it.
constexpr const char* kDefaultConnectTimeoutSeconds = "10";

// libpq lists the options it knows, with a null value where the URL is silent, so finding the
// keyword is not enough and its value is tested too. A URL that cannot be parsed counts as setting
// no timeout.
bool setsConnectTimeout(const std::string& url) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &message);
  PQfreemem(message);  // may quote the URL, password and all
  if (options == nullptr) return false;
  bool set = false;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    const bool timeout = std::string_view(option->keyword) == "connect_timeout";
    set = set || (timeout && option->val != nullptr && *option->val != '\0');
  }
  PQconninfoFree(options);
  return set;
}

std::string withConnectTimeout(const std::string& url) {
  if (setsConnectTimeout(url) || std::getenv("PGCONNECT_TIMEOUT") != nullptr) return url;
  // A URL with no query gets `?connect_timeout=10`; one that ends in `?sslmode=require` gets
  // `&connect_timeout=10`.
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=" + kDefaultConnectTimeoutSeconds;
}

// Database errors may add detail and context on further lines, which are cut off here. Text
// without a line break is kept whole.
std::string firstLine(std::string_view text) {
  std::string line(text.substr(0, text.find('\n')));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class PostgresReportStore final : public ReportStore {
  // The largest value the signed bigint parameters can carry. The constructor cuts larger limits
  // down to it, and keep then skips the second size check.
  static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

 public:
  PostgresReportStore(const std::string& url, StoreAccess access, std::uint64_t sizeLimit)
      : url_(withConnectTimeout(url)),
        shownUrl_(urlWithoutSecrets(url)),
        readOnly_(access == StoreAccess::ReadOnly),
        sizeLimit_(std::min<std::uint64_t>(sizeLimit, std::numeric_limits<std::int64_t>::max())) {
    // Taken in read-only mode too, so that a database that cannot be reached fails here and not at
    // the first read.
    Lease lease(*this);
    if (!readOnly_) {
      guarded("cannot prepare", [&] {
        pqxx::work work(lease.connection());
        work.exec0(kSchema);
        work.commit();
      });
    }
  }

  StoreOutcome keep(const ReportToStore& report) override {
    if (readOnly_) throw StoreFailure(description() + " is open for reading only");
    Lease lease(*this);
    return guarded("cannot write to", [&] {
      // Leaving the lambda without a commit rolls the insert back. The transaction also ends
      // there, before the Lease gives the connection back.
      pqxx::work work(lease.connection());
      const pqxx::binarystring body(report.body.data(), report.body.size());
      const pqxx::result inserted =
          work.exec_params(kInsert, std::string(report.reportId), std::string(report.sha256),
                           static_cast<std::int64_t>(report.body.size()), nowMilliseconds(), body,
                           static_cast<std::int64_t>(sizeLimit_));
      StoreOutcome outcome{StoreVerdict::Stored, std::string(report.reportId), std::string(report.sha256),
                           report.body.size()};
      // No row means that the identifier was taken or the limit was hit; a second query tells
      // which. A report already kept is answered as such even when the store is full.
      if (inserted.affected_rows() != 1) {
        const pqxx::result kept = work.exec_params(kSelectKept, std::string(report.reportId));
        if (kept.empty()) {
          outcome.verdict = StoreVerdict::Full;
        } else {
          // From here the outcome carries the kept report's digest and size, not those of the
          // report just sent.
          outcome.sha256 = kept[0][0].as<std::string>();
          outcome.bytes = kept[0][1].as<std::uint64_t>();
          outcome.verdict = outcome.sha256 == report.sha256 ? StoreVerdict::AlreadyStored : StoreVerdict::DifferentDigest;
        }
      }
      // Asked once the row is written but not committed, so that a no undoes it. It comes before
      // the lock, so the size checks of other receivers do not wait for the answer.
      if (outcome.verdict == StoreVerdict::Stored && report.confirm && !report.confirm()) {
        work.abort();
        outcome.verdict = StoreVerdict::Withdrawn;
        return outcome;
      }
      if (outcome.verdict == StoreVerdict::Stored && sizeLimit_ != kUnlimited) {
        // With a limit of 100 and 60 kept, two reports of 30 sent at once both pass the insert's
        // check (90). The first to take the lock commits; the second then counts 120, since read
        // committed isolation shows it the other's row, and is rolled back as Full.
        work.exec(kLockSizeCheck);
        if (!work.exec_params1(kWithinLimit, static_cast<std::int64_t>(sizeLimit_))[0].as<bool>()) {
          work.abort();
          outcome.verdict = StoreVerdict::Full;
          return outcome;
        }
      }
      // Also reached when nothing was inserted, where it just ends the transaction. The lock, if
      // taken, is released here.
      work.commit();
      return outcome;
    });
  }

  std::optional<StoredReport> read(std::string_view reportId) override {
    Lease lease(*this);
    return guarded("cannot read from", [&]() -> std::optional<StoredReport> {
      pqxx::read_transaction work(lease.connection());
      const pqxx::result rows = work.exec_params(kSelectReport, std::string(reportId));
      if (rows.empty()) return std::nullopt;
      const pqxx::row row = rows[0];
      const pqxx::binarystring body(row[4]);
      return StoredReport{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::uint64_t>(),
                          std::chrono::sys_time<std::chrono::milliseconds>(
                              std::chrono::milliseconds(row[3].as<std::int64_t>())),
                          body.str()};
    });
  }

  std::vector<ReportListing> list(std::chrono::sys_time<std::chrono::milliseconds> since) override {
    Lease lease(*this);
    return guarded("cannot read from", [&] {
      pqxx::read_transaction work(lease.connection());
      // The column holds milliseconds since the epoch, the unit of `since`, so the count is passed
      // as it is. A report received at exactly that time is included.
      const pqxx::result rows = work.exec_params(kSelectListing, static_cast<std::int64_t>(since.time_since_epoch().count()));
      std::vector<ReportListing> listing;
      listing.reserve(rows.size());
      for (const pqxx::row& row : rows) {
        listing.push_back(ReportListing{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::uint64_t>(),
                                        std::chrono::sys_time<std::chrono::milliseconds>(
                                            std::chrono::milliseconds(row[3].as<std::int64_t>()))});
      }
      return listing;
    });
  }

  std::uint64_t bytesKept() override {
    Lease lease(*this);
    return guarded("cannot read from", [&] {
      pqxx::read_transaction work(lease.connection());
      return work.exec1(kSelectTotal)[0].as<std::uint64_t>();
    });
  }

  std::string description() const override { return "PostgreSQL database " + shownUrl_; }

 private:
  // A connection for one operation: an idle one, or a new one; back among the idle ones after,
  // unless it broke.
  class Lease {
   public:
    explicit Lease(PostgresReportStore& store) : store_(store), connection_(store.takeConnection()) {}
    ~Lease() {
      // A connection that broke is dropped, and a later operation opens a new one when none is
      // idle.
      if (connection_->is_open()) store_.returnConnection(std::move(connection_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    pqxx::connection& connection() { return *connection_; }

   private:
    PostgresReportStore& store_;
    std::unique_ptr<pqxx::connection> connection_;
  };

  // The lock covers only the idle list. Connecting happens after it is released, so a slow connect
  // does not hold up other threads.
  std::unique_ptr<pqxx::connection> takeConnection() {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<pqxx::connection> connection = std::move(idle_.back());
        idle_.pop_back();
        return connection;
      }
    }
    return guarded("cannot connect to", [&] { return std::make_unique<pqxx::connection>(url_); });
  }

  void returnConnection(std::unique_ptr<pqxx::connection> connection) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
  }

  // Runs `operation`, turning libpqxx's failures into one-line StoreFailures.
  template <class Operation>
  auto guarded(const std::string& what, Operation&& operation) const -> decltype(operation()) {
    // disk_full derives from failure and must be caught first, or it would become a plain
    // StoreFailure. usage_error is not a failure and needs its own handler. Other exceptions pass
    // through.
    try {
      return operation();
    } catch (const pqxx::disk_full& full) {
      throw StoreOutOfSpace(what + " " + description() + ": " + firstLine(full.what()));
    } catch (const pqxx::failure& failure) {
      throw StoreFailure(what + " " + description() + ": " + firstLine(failure.what()));
    } catch (const pqxx::usage_error& error) {
      throw StoreFailure(what + " " + description() + ": " + firstLine(error.what()));
    }
  }

  // May hold a password: it is for connecting, while description() shows shownUrl_.
  const std::string url_;
  const std::string shownUrl_;
  const bool readOnly_;
  const std::uint64_t sizeLimit_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;  // guarded by mutex_
};

}  // namespace

std::unique_ptr<ReportStore> openPostgresReportStore(const std::string& url, StoreAccess access,
                                                     std::uint64_t sizeLimit) {
  return std::make_unique<PostgresReportStore>(url, access, sizeLimit);
}

bool isReadablePostgresUrl(const std::string& url) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &message);
  // libpq's message may quote the URL, password and all: it is not kept.
  PQfreemem(message);
  if (options == nullptr) return false;
  PQconninfoFree(options);
  return true;
}

std::string urlWithoutSecrets(std::string_view url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return "(not a URL)";
  const std::size_t hostStart = schemeEnd + 3;
  // npos is the largest value, so min picks whichever mark comes first, or npos when there is
  // neither.
  const std::size_t pathStart = std::min(url.find('/', hostStart), url.find('?', hostStart));
  std::string_view authority = url.substr(hostStart, pathStart == std::string_view::npos ? url.npos : pathStart - hostStart);
  // The last @ is taken as the one before the host: an earlier one belongs to the user information
  // and is cut with it.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view path = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  path = path.substr(0, path.find('?'));
  return std::string(url.substr(0, hostStart)) + std::string(authority) + std::string(path);
}

}  // namespace orn::receiver
