#include "orrindel/report_command.h"

#include "orrindel/cli.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "orrindel/option_checks.h"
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
    "in the source) before anything else. All text taken from a report is shown escaped and cut (with\n"
    "--json: whole, with JSON's standard escapes).\n"
    "Exit status:\n"
    "  0  every report given is valid (and the page, with --html, was written)\n"
    "  1  a report is not valid: not JSON (the line and column are given), not a JSON object, or against\n"
    "     the schema; its violations are printed\n"
    "     (JSON Pointer and reason, at most 20)\n"
    "  2  the command line is not understood, a report cannot be read (the system's reason is given),\n"
    "     --data is not a folder, or the page cannot be written";

struct ReportOptions {
  std::string report;
  std::string dataFolder;
  std::string databaseUrl;
  std::vector<std::string> compare;
  bool json = false;
  std::string htmlFile;

  bool fromStore() const { return !dataFolder.empty() || !databaseUrl.empty(); }
};

struct ReadReport {
  std::optional<report::ReportDigest> digest;  // when valid
  int status = kValid;
};

// Why a document is not a report before the schema is asked: not strict JSON, or not an object.
std::optional<std::string> whyNotAnObject(const std::string& bytes, const std::optional<ordered_json>& document) {
  if (!document) return json::whyNotStrictJson(bytes);
  if (!document->is_object()) return "not a JSON object (the top level is an array)";
  return std::nullopt;
}

// Reads, parses and validates one report; prints why it cannot be used when it cannot.
ReadReport readValidReport(const std::string& name, const report::ReportBytes& source, bool asJson) {
  if (!source.bytes) {
    std::cerr << "orrindel report: " << report::printable(source.problem, 512) << '\n';
    return {std::nullopt, kCannotRead};
  }
  const std::optional<ordered_json> document = json::parseStrict(*source.bytes);
  std::vector<report::SchemaViolation> violations;
  if (const auto problem = whyNotAnObject(*source.bytes, document)) {
    violations.push_back({"", *problem});
  } else {
    violations = report::reportSchema().validate(*document, kViolationsShown + 1);
  }
  if (violations.empty()) return {report::digestReport(*document), kValid};
  const bool more = violations.size() > kViolationsShown;
  if (more) violations.pop_back();
  if (asJson) {
    ordered_json list = ordered_json::array();
    for (const auto& violation : violations) list.push_back({{"path", violation.path}, {"reason", violation.reason}});
    std::cout << report::jsonOutput({{"report", name}, {"valid", false}, {"violations", list}, {"moreViolations", more}})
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

// Reports by file name, or by identifier from a receiver's store.
class ReportReader {
 public:
  explicit ReportReader(const ReportOptions& options) {
    if (options.fromStore()) stored_.emplace(options.dataFolder, options.databaseUrl);
  }
  report::ReportBytes read(const std::string& name) {
    return stored_ ? stored_->read(name) : report::readReportFile(name);
  }

 private:
  std::optional<report::StoredReports> stored_;
};

// The charting library the page carries; nullopt, said on standard error, when it cannot be read.
std::optional<std::string> chartLibrary() {
  std::string whyNot;
  std::optional<std::string> library = report::readChartLibrary(report::kChartLibraryFile, whyNot);
  if (!library) {
    std::cerr << "orrindel report: --html: cannot read the charting library " << report::kChartLibraryFile
              << " (Debian's libjs-chart.js): " << whyNot << '\n';
  }
  return library;
}

bool writePage(const std::string& file, const std::string& page) {
  if (const auto problem = writeReport(file, page)) {
    std::cerr << "orrindel report: --html: cannot write " << file << ": " << *problem << '\n';
    return false;
  }
  return true;
}

int runCompare(const ReportOptions& options, ReportReader& reader) {
  // Both are read before either is judged, so that a report that cannot be read stops the
  // command before anything is printed.
  const report::ReportBytes firstBytes = reader.read(options.compare[0]);
  const report::ReportBytes secondBytes = reader.read(options.compare[1]);
  if (!firstBytes.bytes || !secondBytes.bytes) {
    for (const report::ReportBytes* bytes : {&firstBytes, &secondBytes}) {
      if (!bytes->bytes) std::cerr << "orrindel report: " << report::printable(bytes->problem, 512) << '\n';
    }
    return kCannotRead;
  }
  const ReadReport first = readValidReport(options.compare[0], firstBytes, options.json);
  const ReadReport second = readValidReport(options.compare[1], secondBytes, options.json);
  if (!first.digest || !second.digest) return std::max(first.status, second.status);
  if (!options.htmlFile.empty()) {
    const std::optional<std::string> library = chartLibrary();
    if (!library || !writePage(options.htmlFile, report::comparisonPage(*first.digest, *second.digest, options.compare[0],
                                                                        options.compare[1], *library))) {
      return kCannotRead;
    }
  }
  if (options.json) {
    std::cout << report::jsonOutput(report::comparisonJson(*first.digest, *second.digest, options.compare[0], options.compare[1]))
              << '\n';
  } else {
    report::writeComparison(*first.digest, *second.digest, options.compare[0], options.compare[1], std::cout);
    if (!options.htmlFile.empty()) std::cout << "Page: " << options.htmlFile << '\n';
  }
  return kValid;
}

int runReport(const ReportOptions& options) {
  if (!options.dataFolder.empty()) {
    if (const auto problem = report::whyNoDataFolder(options.dataFolder)) {
      std::cerr << "orrindel report: --data: " << *problem << '\n';
      return kUsageError;
    }
  }
  ReportReader reader(options);
  if (!options.compare.empty()) return runCompare(options, reader);
  const ReadReport read = readValidReport(options.report, reader.read(options.report), options.json);
  if (!read.digest) return read.status;
  if (!options.htmlFile.empty()) {
    const std::optional<std::string> library = chartLibrary();
    if (!library || !writePage(options.htmlFile, report::reportPage(*read.digest, options.report, *library))) {
      return kCannotRead;
    }
  }
  if (options.json) {
    std::cout << report::jsonOutput(report::digestJson(*read.digest)) << '\n';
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
      "REPORT", options->report,
      "The report: a file, or with --data or --database the report's identifier (a UUID, either case) in a receiver's store");
  command
      ->add_option("--data", options->dataFolder,
                   "The data folder of an `orrindel receive` whose SQLite store holds the reports; REPORT and --compare "
                   "then name report identifiers")
      ->type_name("DIR");
  command
      ->add_option("--database", options->databaseUrl,
                   "The PostgreSQL database (postgresql://...) of the receivers that hold the reports, instead of a "
                   "data folder's SQLite store")
      ->check(checkDatabaseUrl)
      ->type_name("URL");
  CLI::Option* compare =
      command->add_option("--compare", options->compare, "Two reports to set side by side (files, or identifiers with --data or --database)")
          ->expected(2)
          ->type_name("A B");
  command->add_flag("--json", options->json,
                    "Print the summary (or the comparison, or the violations) as JSON, whole and with standard escapes");
  command->add_option("--html", options->htmlFile, "Also write the report (or the comparison) as a self-contained HTML page")
      ->type_name("OUT");
  report->excludes(compare);
  command->footer(kHelpFooter);
  command->callback([report, compare] {
    if (report->count() == 0 && compare->count() == 0) throw CLI::RequiredError("REPORT or --compare");
  });
  return Command{command, [options] { return runReport(*options); }};
}

}  // namespace orn::tools
