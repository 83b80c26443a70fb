#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel reports --data DIR | --database URL [--since WHEN] [--json]
// Lists the reports a receiver's store holds, newest first: identifier, time of arrival, bytes,
// app version, device, measurement length, stop reason, drops and truncation. The store is
// opened read-only. The exit codes are in the command's --help.
Command installReportsCommand(CLI::App& app);

}  // namespace orn::tools
