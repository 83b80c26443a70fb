#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel receive --data DIR --codes FILE [--listen HOST:PORT] [--cert PEM --key PEM]
//                  [--database URL] [--reports-per-minute N] [--max-store-size SIZE]
//                  [--viewer-token FILE]
// Runs the report server (receiver/report_server.h) until SIGINT or SIGTERM: it then stops
// taking connections, answers the requests in progress, and exits 128 plus the signal's number.
// With --viewer-token it also serves the stored reports read-only to holders of that token
// (orrindel/viewer/receiver_web_view.h), on the same server. SIGHUP reads the codes file again.
// Prints where it listens, its store and, with a throwaway certificate, the CA file for --ca-file
// on standard output; one line per report offered (and per view) on standard error. Exits 2 when the
// command line or a file it names cannot serve, 3 when the store cannot be opened or the address
// cannot be listened on.
Command installReceiveCommand(CLI::App& app);

}  // namespace orn::tools
