// orrindel: the probe's command-line tool.

#include "orrindel/cli.h"

#include <vector>

#include "orrindel/command.h"
#include "orrindel/drive_command.h"
#include "orrindel/upload_command.h"

namespace {

// Every subcommand: adding one is one line here.
constexpr orn::tools::CommandInstaller kCommands[] = {
    &orn::tools::installDriveCommand,
    &orn::tools::installUploadCommand,
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"orrindel: drives, uploads, receives and reads Halvora probe reports"};
  app.require_subcommand(1);
  std::vector<orn::tools::Command> commands;
  for (const orn::tools::CommandInstaller install : kCommands) commands.push_back(install(app));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }

  for (const orn::tools::Command& command : commands) {
    if (command.options->parsed()) return command.run();
  }
  return 2;  // unreachable: exactly one subcommand is required
}
