#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel upload FILE --endpoint URL [--ca-file PEM] --code-file PATH [--session UUID]
// Sends a report file through the probe's own upload (acceptData, then send) and waits for the
// attempt to complete. Prints "Status: " and the probe's status text, "HTTP status: " and the
// receiver's status code ("none" when no HTTP answer came), and, when the report was not
// delivered, "Why: " and the reason in English (a handshake with the endpoint, which sends
// nothing, tells why no answer came). Exits 0 only when the receipt was valid, 1 when the upload
// did not succeed, 2 when the command cannot start one (the upload code is checked first).
Command installUploadCommand(CLI::App& app);

}  // namespace orn::tools
