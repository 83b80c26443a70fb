#pragma once

#include "orrindel/command.h"

namespace orn::tools {

// orrindel drive [--minutes 2|15|30|60 | --script FILE] [--realtime] [--stop-after SECONDS]
//                [--save-report FILE] [--bundle-id ID] [--receiver URL [--ca-file PEM] --code-file PATH]
// Runs a drive file in the simulated host with the probe injected (LD_PRELOAD): the shipped drive
// of the chosen length (drives/), or the given one, with what --stop-after and --realtime change
// in it. The shipped drives run the host's video (picture in picture, frames at 30 per second,
// the map preview) while the tester taps "HV TEST", checks the consent text and the four start
// actions, starts a measurement, waits for the upload and reads the final status in the menu.
// Reports go to an embedded HTTPS receiver on loopback (a throwaway CA, a fresh upload code)
// unless --receiver is given; with --save-report a relay on loopback then sees the report as that
// receiver gets it. Prints what happened on the host's screen, the final status text, the report's
// identifier and size, and a summary of the report. The exit codes are in the command's --help.
Command installDriveCommand(CLI::App& app);

}  // namespace orn::tools
