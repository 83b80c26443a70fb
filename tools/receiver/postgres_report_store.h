#pragma once
// The report store in a PostgreSQL database that several receivers may share: the table's
// primary key on the identifier keeps each report once whichever receiver takes it, and a report
// is kept and read back in one transaction.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "receiver/report_store.h"

namespace orn::receiver {

// Connects to the database `url` names (connections are made as threads need them), each
// connection given up after 10 s unless the URL's connect_timeout or PGCONNECT_TIMEOUT says
// otherwise. Throws StoreFailure.
std::unique_ptr<ReportStore> openPostgresReportStore(const std::string& url, StoreAccess access,
                                                     std::uint64_t sizeLimit);

// Whether libpq can read `url` as a connection URL.
bool isReadablePostgresUrl(const std::string& url);

// `url` without its user information and query, where a password may be: for messages.
std::string urlWithoutSecrets(std::string_view url);

}  // namespace orn::receiver
