/*
 * Adds the `reports` subcommand to the command line and runs it against a receiver's store. The
 * parser fills one shared ReportsOptions, and the action in the returned Command later passes it
 * to listStoredReports. Checking happens at two moments: the form of --database and --since while
 * the line is parsed, the data folder and the store itself only when the action runs. The list
 * goes to std::cout as text or JSON and problems go to std::cerr.
 */
#include "orrindel/reports_command.h"

#include "orrindel/cli.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "orrindel/counted.h"
#include "orrindel/option_checks.h"
#include "orrindel/report/digest_output.h"
#include "orrindel/report/report_listing.h"
#include "orrindel/report/report_source.h"
#include "receiver/report_store.h"

namespace orn::tools {
namespace {

constexpr const char* kHelpFooter =
    "WHEN is a time in UTC (2026-12-14, 2026-12-14T09:28, 2026-12-14T09:28:32Z) or a span before now (90s,\n"
    "30m, 12h, 7d). Each report's body is read to show what it says of itself; a body that is not a JSON\n"
    "object is listed as such.\n"
    "Exit status:\n"
    "  0  the reports were listed (none is not an error)\n"
    "  2  the command line is not understood, --data is not a folder, or the store cannot be opened or read";

struct ReportsOptions {
  std::string dataFolder;
  std::string databaseUrl;
  std::string since;
  bool json = false;
};

int listStoredReports(const ReportsOptions& options) {
  if (!options.dataFolder.empty()) {
    if (const auto problem = report::whyNoDataFolder(options.dataFolder)) {
      std::cerr << "orrindel reports: --data: " << *problem << '\n';
      return kUsageError;
    }
  }
  // Zero-initialised, which is 1970-01-01T00:00:00Z, so without --since the bound lies before the
  // arrival of real reports.
  std::chrono::sys_time<std::chrono::milliseconds> since{};
  // Dereferenced untested because the check on --since has already parsed this text; options
  // filled in another way must be checked first. A span such as 12h counts back from this reading
  // of the clock, not from the check's.
  if (!options.since.empty()) since = *report::parseSince(options.since, std::chrono::system_clock::now());
  try {
    report::StoredReports stored(options.dataFolder, options.databaseUrl);
    // Fetched whole before anything is printed, so a failure in listReports leaves std::cout
    // empty.
    const std::vector<report::ListedReport> reports = report::listReports(stored.store(), since);
    if (options.json) {
      std::cout << report::jsonOutput(report::listingJson(reports)) << '\n';
    } else {
      std::cout << counted(reports.size(), "report", "reports") << " in the " << stored.store().description()
                << (options.since.empty() ? "" : " since " + report::utcText(since)) << '\n';
      if (!reports.empty()) report::writeListing(reports, std::cout);
    }
  } catch (const receiver::StoreFailure& failure) {
    std::cerr << "orrindel reports: " << failure.what() << '\n';
    return kUsageError;
  }
  return 0;
}

}  // namespace

Command installReportsCommand(CLI::App& app) {
  // Shared because the parser writes into these fields after this function has returned; from then
  // on the action's copy of the pointer keeps them alive.
  auto options = std::make_shared<ReportsOptions>();
  CLI::App* command = app.add_subcommand("reports", "List the reports a receiver's store holds, newest first");
  CLI::Option* data =
      command->add_option("--data", options->dataFolder, "The data folder of an `orrindel receive` with a SQLite store")
          ->type_name("DIR");
  CLI::Option* database =
      command
          ->add_option("--database", options->databaseUrl, "The PostgreSQL database (postgresql://...) of the receivers")
          ->check(checkDatabaseUrl)
          ->type_name("URL");
  command
      ->add_option("--since", options->since, "Only reports that arrived at or after WHEN")
      ->check([](const std::string& text) -> std::string {
        // An empty string is how a CLI11 check accepts a value; other text becomes the error
        // message.
        return report::parseSince(text, std::chrono::system_clock::now())
                   ? std::string()
                   : text + " is not a time (2026-12-14T09:28:32Z) or a span before now (12h, 7d)";
      })
      ->type_name("WHEN");
  command->add_flag("--json", options->json, "Print the list as JSON, whole and with standard escapes");
  command->footer(kHelpFooter);
  // Either option will do, so neither can be marked required by itself. This runs once the
  // subcommand has been parsed, and its exception is handled as a parse error.
  command->callback([data, database] {
    if (data->count() == 0 && database->count() == 0) throw CLI::RequiredError("--data or --database");
  });
  return Command{command, [options] { return listStoredReports(*options); }};
}

}  // namespace orn::tools
