#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel report FILE [--json] [--html OUT]
// orrindel report ID --data DIR [--json] [--html OUT]
// orrindel report --compare A B [--json]
// Validates a report against the report's JSON Schema (built in), then prints a summary of it
// (--json: the summary as JSON), writes it as one self-contained HTML page with plots (--html),
// or sets two reports side by side (--compare). A report that is not valid is not summarised:
// its violations are printed, each with its JSON Pointer and reason, at most 20. All report text
// shown is escaped and cut. The exit codes are in the command's --help.
Command installReportCommand(CLI::App& app);

}  // namespace orn::tools
