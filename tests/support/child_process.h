#pragma once

#include <string>
#include <vector>

namespace orn::support {

struct ProgramResult {
  int exitCode = -1;  // -1 when the program did not exit normally (a signal)
  std::string standardOutput;
  std::string standardError;
};

// Runs `arguments[0]` (a path) with the arguments, no shell involved, and waits for it.
ProgramResult runProgram(const std::vector<std::string>& arguments);

}  // namespace orn::support
