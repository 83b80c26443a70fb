#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel upload FILE --endpoint URL [--ca-file PEM] --code-file PATH [--session UUID]
// Sends a report file through the probe's own upload (acceptData, then send), waits for the
// attempt to complete, and prints the final status text and the HTTP status code (0 when no HTTP
// answer came) on separate lines. Exits 0 only when the receipt was valid, 1 when the upload did
// not succeed, 2 when the command cannot start one.
Command installUploadCommand(CLI::App& app);

}  // namespace orn::tools
