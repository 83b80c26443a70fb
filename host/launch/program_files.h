#pragma once
// Where the simulated host, the probe and the shipped drives are for a program: the build tree's
// own for a program built in it (the command, the tests, the benchmarks), and otherwise those
// installed beside the command (bin/orrindel finds ../lib/orrindel/Runner.app/Runner, the probe in
// its private library folder and ../share/orrindel/drives), wherever the installation lies.

#include <filesystem>

namespace orn::host {

struct ProgramFiles {
  std::filesystem::path runnerExecutable;  // Runner.app/Runner, its Info.json beside it
  std::filesystem::path probeLibrary;      // Orrindel.so
  std::filesystem::path drivesDirectory;   // the shipped drives
};

// The files of the program whose executable is `executable` (an absolute path; empty when unknown):
// the build tree's when it lies inside `buildTree` or is unknown, the installed layout around its
// folder otherwise.
ProgramFiles programFilesFor(const std::filesystem::path& executable, const std::filesystem::path& buildTree);

// The files of this process, by its executable's real path; the build tree is this build's.
const ProgramFiles& programFiles();

}  // namespace orn::host
