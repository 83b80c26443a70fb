#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel report FILE [--json] [--html OUT]
// orrindel report ID (--data DIR | --database URL) [--json] [--html OUT]
// orrindel report --compare A B [--data DIR | --database URL] [--json] [--html OUT]
// Validates a report against the report's JSON Schema (built in), then prints a summary of it
// (--json: the summary as JSON, whole), writes it as one self-contained HTML page with charts
// (--html), or sets two reports side by side (--compare), as text, JSON or a page. With --data or
// --database reports are named by identifier (a UUID in either case) in a receiver's store. A
// report that is not valid is not summarised: its violations are printed, each with its JSON
// Pointer and reason, at most 20. Report text shown as text is escaped and cut. The exit codes
// are in the command's --help.
Command installReportCommand(CLI::App& app);

}  // namespace orn::tools
