#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel drive [--minutes 2|15|30|60 | --script FILE] [--realtime] [--stop-after SECONDS]
//                [--save-report FILE] [--save-reports DIR] [--bundle-id ID]
//                [--receiver URL [--ca-file PEM] --code-file PATH]
// Runs a drive file in the simulated host with the probe injected (LD_PRELOAD): the shipped drive
// of the chosen length (drives/), or the given one, with what --stop-after and --realtime change
// in it. The shipped drives run the host's video (picture in picture, frames at 30 per second,
// the map preview) while the tester taps "HV TEST", checks the consent text and the four start
// actions, starts a measurement, waits for the upload and reads the final status in the menu.
//
// Before the host starts, everything that can be checked is: the drive file, the save paths, the
// upload code, and, with --receiver, a verified TLS handshake with the receiver that sends
// nothing. Reports go to an embedded HTTPS receiver on loopback (a throwaway CA, a fresh upload
// code), or with --receiver through a relay on loopback that sees each exchange with that
// receiver. Prints what happened on the host's screen, the final status text, why the report was
// not delivered when it was not, the report's identifier and size, and a summary of the report.
// SIGINT, SIGTERM and SIGHUP end the host and remove every temporary file before the command
// exits (128 plus the signal's number). The exit codes are in the command's --help.
Command installDriveCommand(CLI::App& app);

}  // namespace orn::tools
