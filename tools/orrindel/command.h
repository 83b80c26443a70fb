#pragma once
// How a subcommand joins the orrindel command.

#include <functional>

namespace CLI {
class App;
}

namespace orn::tools {

struct Command {
  CLI::App* options;         // the subcommand as added to the command line
  std::function<int()> run;  // runs it once chosen and parsed; returns the exit status
};

// Adds a subcommand (its name, help and options) to `app`.
using CommandInstaller = Command (*)(CLI::App& app);

}  // namespace orn::tools
