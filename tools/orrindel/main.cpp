// orrindel: the probe's command-line tool.

#include "orrindel/cli.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "orrindel/command.h"
#include "orrindel/drive_command.h"
#include "orrindel/receive_command.h"
#include "orrindel/report_command.h"
#include "orrindel/reports_command.h"
#include "orrindel/upload_command.h"
#include "orrindel/version.h"

namespace {

using orn::tools::Command;

// Every subcommand: adding one is one line here.
constexpr orn::tools::CommandInstaller kCommands[] = {
    &orn::tools::installDriveCommand,
    &orn::tools::installUploadCommand,
    &orn::tools::installReceiveCommand,
    &orn::tools::installReportCommand,
    &orn::tools::installReportsCommand,
};

std::string subcommandNames(const std::vector<Command>& commands) {
  std::string names;
  for (const Command& command : commands) names += (names.empty() ? "" : ", ") + command.options->get_name();
  return names;
}

// The first argument, when it should name a subcommand and names none; empty otherwise.
std::string unknownSubcommand(const std::vector<Command>& commands, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return {};
  const std::string_view first = argv[1];
  for (const Command& command : commands) {
    if (command.options->check_name(std::string(first))) return {};
  }
  return std::string(first);
}

// CLI11 ends --help with status 0 and every misunderstanding with a code of its own (105 to 109
// and more); all of the latter are usage errors, exit status 2.
int usageError(const CLI::App& app, const CLI::ParseError& error, const std::vector<Command>& commands, int argc,
               char** argv) {
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
  std::string where = "orrindel";
  for (const Command& command : commands) {
    if (command.options->parsed()) where += " " + command.options->get_name();
  }
  if (argc < 2) {
    std::cerr << "orrindel: a subcommand is required (the subcommands are " << subcommandNames(commands) << ")\n";
  } else if (const std::string unknown = unknownSubcommand(commands, argc, argv); !unknown.empty()) {
    std::cerr << "orrindel: unknown subcommand \"" << unknown << "\" (the subcommands are " << subcommandNames(commands)
              << ")\n";
  } else {
    std::cerr << where << ": " << error.what() << '\n';
  }
  std::cerr << "Run " << where << " --help for more information.\n";
  return orn::tools::kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"orrindel: drives, uploads, receives and reads Halvora probe reports"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("orrindel ") + orn::tools::kVersion, "Print the version and exit");
  app.footer("Exit status: each subcommand's --help lists its own; 2 when the command line is not understood.");
  std::vector<Command> commands;
  for (const orn::tools::CommandInstaller install : kCommands) commands.push_back(install(app));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return usageError(app, error, commands, argc, argv);
  }

  for (const Command& command : commands) {
    if (command.options->parsed()) return command.run();
  }
  return orn::tools::kUsageError;  // unreachable: exactly one subcommand is required
}
