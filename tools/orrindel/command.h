#pragma once
// How a subcommand joins the orrindel command.

#include <functional>

namespace CLI {
class App;
}

namespace orn::tools {

// The exit status of a command line that is not understood, and of a command that cannot start
// with what it was given.
inline constexpr int kUsageError = 2;

struct Command {
  CLI::App* options;         // the subcommand as added to the command line
  std::function<int()> run;  // runs it once chosen and parsed; returns the exit status
};

// Adds a subcommand (its name, help and options) to `app`.
using CommandInstaller = Command (*)(CLI::App& app);

}  // namespace orn::tools
