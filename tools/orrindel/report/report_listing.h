#pragma once
// The reports a receiver's store holds, one line each: what the store knows (identifier, time of
// arrival, size) and what the report says of itself (app version, device, measurement length,
// stop reason, drops and truncation). Used by `orrindel reports`.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orrindel/report/report_digest.h"
#include "receiver/report_store.h"

namespace orn::tools::report {

struct ListedReport {
  receiver::ReportListing stored;
  std::optional<ReportDigest> digest;  // nullopt when the body is not a JSON object
};

// Every report that arrived at or after `since`, newest first, each body read and digested in
// turn (one body in memory at a time). Throws receiver::StoreFailure.
std::vector<ListedReport> listReports(receiver::ReportStore& store, std::chrono::sys_time<std::chrono::milliseconds> since);

// "2026-12-14T09:28:32.933Z".
std::string utcText(std::chrono::sys_time<std::chrono::milliseconds> time);

// The time `text` names, relative to `now`: an instant in UTC ("2026-12-14", "2026-12-14T09:28",
// "2026-12-14T09:28:32Z") or a span before now ("90s", "30m", "12h", "7d"); nullopt otherwise.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> parseSince(std::string_view text,
                                                                           std::chrono::system_clock::time_point now);

// "none", or what was dropped and whether the export was cut, as a short phrase.
std::string dropsText(const ReportDigest& digest);

// One line per report under a heading line, report text escaped and cut.
void writeListing(const std::vector<ListedReport>& reports, std::ostream& out);

// The listing as a JSON array, whole.
nlohmann::ordered_json listingJson(const std::vector<ListedReport>& reports);

}  // namespace orn::tools::report
