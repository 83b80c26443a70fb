#include "orrindel/report_command.h"

#include "orrindel/cli.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "orrindel/report/digest_output.h"
#include "orrindel/report/printable.h"
#include "orrindel/report/report_comparison.h"
#include "orrindel/report/report_digest.h"
#include "orrindel/report/report_page.h"
#include "orrindel/report/report_schema.h"
#include "orrindel/report/report_source.h"
#include "orrindel/saved_reports.h"
#include "platform/json/parse.h"

namespace orn::tools {
namespace {

using nlohmann::ordered_json;

constexpr int kValid = 0;
constexpr int kInvalid = 1;
constexpr int kCannotRead = kUsageError;
// Violations printed for a report that is not valid.
constexpr std::size_t kViolationsShown = 20;

constexpr const char* kHelpFooter =
    "A report is checked against the report's JSON Schema (draft 2020-12, built in; schema/report.schema.json\n"
    "in the source) before anything else. All text taken from a report is shown escaped and cut.\n"
    "Exit status:\n"
    "  0  every report given is valid (and the page, with --html, was written)\n"
    "  1  a report is not valid: not a JSON object, or against the schema; its violations are printed\n"
    "     (JSON Pointer and reason, at most 20)\n"
    "  2  the command line is not understood, a report cannot be read, or the page cannot be written";

struct ReportOptions {
  std::string report;
  std::string dataFolder;
  std::string databaseUrl;
  std::vector<std::string> compare;
  bool json = false;
  std::string htmlFile;
};

struct ReadReport {
  std::optional<report::ReportDigest> digest;  // when valid
  int status = kValid;
};

// Reads, parses and validates one report; prints why it cannot be used when it cannot.
ReadReport readValidReport(const std::string& name, const report::ReportBytes& source, bool asJson) {
  if (!source.bytes) {
    std::cerr << "orrindel report: " << source.problem << '\n';
    return {std::nullopt, kCannotRead};
  }
  const std::optional<ordered_json> document = json::parseStrict(*source.bytes);
  std::vector<report::SchemaViolation> violations;
  if (!document || !document->is_object()) {
    violations.push_back({"", "not a JSON object (or not strict JSON: duplicate keys, invalid UTF-8, trailing text)"});
  } else {
    violations = report::reportSchema().validate(*document, kViolationsShown + 1);
  }
  if (violations.empty()) return {report::digestReport(*document), kValid};
  const bool more = violations.size() > kViolationsShown;
  if (more) violations.pop_back();
  if (asJson) {
    ordered_json list = ordered_json::array();
    for (const auto& violation : violations) {
      list.push_back({{"path", report::printable(violation.path, 256)}, {"reason", report::printable(violation.reason, 256)}});
    }
    std::cout << ordered_json{{"report", report::printable(name, 256)}, {"valid", false}, {"violations", list},
                              {"moreViolations", more}}
                     .dump(2, ' ', true)
              << '\n';
  } else {
    std::cout << report::printable(name, 256) << ": not a valid report\n";
    for (const auto& violation : violations) {
      std::cout << "  " << (violation.path.empty() ? "/" : report::printable(violation.path, 256)) << ": "
                << report::printable(violation.reason, 256) << '\n';
    }
    if (more) std::cout << "  ... and more\n";
  }
  return {std::nullopt, kInvalid};
}

int runCompare(const ReportOptions& options) {
  const ReadReport first = readValidReport(options.compare[0], report::readReportFile(options.compare[0]), options.json);
  const ReadReport second = readValidReport(options.compare[1], report::readReportFile(options.compare[1]), options.json);
  if (!first.digest || !second.digest) return std::max(first.status, second.status);
  if (options.json) {
    std::cout << report::comparisonJson(*first.digest, *second.digest, options.compare[0], options.compare[1])
                     .dump(2, ' ', true)
              << '\n';
  } else {
    report::writeComparison(*first.digest, *second.digest, options.compare[0], options.compare[1], std::cout);
  }
  return kValid;
}

int runReport(const ReportOptions& options) {
  if (!options.compare.empty()) return runCompare(options);
  const report::ReportBytes bytes =
      options.dataFolder.empty() ? report::readReportFile(options.report)
                                 : report::readStoredReport(options.report, options.dataFolder, options.databaseUrl);
  const ReadReport read = readValidReport(options.report, bytes, options.json);
  if (!read.digest) return read.status;
  if (!options.htmlFile.empty()) {
    if (const auto problem = writeReport(options.htmlFile, report::reportPage(*read.digest, options.report))) {
      std::cerr << "orrindel report: --html: cannot write " << options.htmlFile << ": " << *problem << '\n';
      return kCannotRead;
    }
  }
  if (options.json) {
    std::cout << report::digestJson(*read.digest).dump(2, ' ', true) << '\n';
  } else {
    report::writeDigest(*read.digest, std::cout);
    if (!options.htmlFile.empty()) std::cout << "Page: " << options.htmlFile << '\n';
  }
  return kValid;
}

}  // namespace

Command installReportCommand(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand(
      "report", "Validate a report, and summarise it, draw it as an HTML page, or compare two reports");
  CLI::Option* report = command->add_option(
      "REPORT", options->report, "The report: a file, or with --data the report's identifier in a receiver's store");
  command
      ->add_option("--data", options->dataFolder,
                   "The data folder of an `orrindel receive` store; REPORT is then a report identifier")
      ->needs(report)
      ->type_name("DIR");
  command
      ->add_option("--database", options->databaseUrl,
                   "The PostgreSQL database (postgresql://...) of the receivers whose data folder --data names")
      ->needs("--data")
      ->type_name("URL");
  CLI::Option* compare = command->add_option("--compare", options->compare, "Two report files to set side by side")
                             ->expected(2)
                             ->check(CLI::ExistingFile)
                             ->type_name("A B");
  command->add_flag("--json", options->json, "Print the summary (or the comparison, or the violations) as JSON");
  CLI::Option* html = command->add_option("--html", options->htmlFile, "Also write the report as a self-contained HTML page")
                          ->type_name("OUT");
  report->excludes(compare);
  html->excludes(compare);
  command->footer(kHelpFooter);
  command->callback([report, compare] {
    if (report->count() == 0 && compare->count() == 0) throw CLI::RequiredError("REPORT or --compare");
  });
  return Command{command, [options] { return runReport(*options); }};
}

}  // namespace orn::tools
