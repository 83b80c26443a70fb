#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel drive [--minutes 2|15|30|60] [--realtime] [--stop-after SECONDS] [--save-report FILE]
//                [--bundle-id ID] [--receiver URL [--ca-file PEM] --code-file PATH]
// Runs the tester's cycle in the simulated host with the probe injected (LD_PRELOAD): taps
// "HV TEST", checks the consent text and the four start actions, starts a measurement, stops it
// early when asked, waits for the upload, and reads the final status in the menu. Reports go to an
// embedded HTTPS receiver on loopback (a throwaway CA, a fresh upload code) unless --receiver is
// given. Prints what happened on the host's screen, the final status text, the report's
// identifier and size, and a summary of the report. The exit codes are in the command's --help.
Command installDriveCommand(CLI::App& app);

}  // namespace orn::tools
