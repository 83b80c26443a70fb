#include "orrindel/upload_command.h"

#include "orrindel/cli.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/dispatch/main_queue.h"
#include "platform/json/parse.h"
#include "platform/kernel/bounded_file.h"
#include "platform/net/https_url.h"
#include "platform/uuid/uuid.h"
#include "upload/report_upload.h"
#include "upload/upload_settings.h"

namespace orn::tools {
namespace {

constexpr int kDelivered = 0;
constexpr int kNotDelivered = 1;
constexpr int kCannotStart = 2;
// Longer than an attempt can take (90 s for the exchange, plus the digest of 6 MiB).
constexpr double kLongestAttemptSeconds = 120.0;

struct UploadOptions {
  std::string reportFile;
  std::string endpoint;
  std::string caFile;
  std::string codeFile;
  std::string session;
};

// A report is at most the largest the probe sends: a larger file, or a device that never ends, is
// refused after reading one byte more.
std::optional<std::string> readReport(const std::string& path) {
  return kernel::readFileAtMost(path, ORNReportUpload::kLargestReport);
}

// The "session" of a JSON report, when it holds a UUID.
std::optional<std::string> sessionOf(const std::string& report) {
  const auto document = json::parseStrict(report);
  if (!document || !document->is_object()) return std::nullopt;
  const auto session = document->find("session");
  if (session == document->end() || !session->is_string()) return std::nullopt;
  const auto& text = session->get_ref<const std::string&>();
  if (!uuid::Uuid::parse(text)) return std::nullopt;
  return text;
}

int runUpload(const UploadOptions& options) {
  const std::optional<std::string> report = readReport(options.reportFile);
  if (!report) {
    std::cerr << "orrindel upload: cannot read " << options.reportFile << " (unreadable, or larger than "
              << ORNReportUpload::kLargestReport << " bytes)\n";
    return kCannotStart;
  }
  const std::optional<std::string> session = options.session.empty() ? sessionOf(*report) : options.session;
  if (!session) {
    std::cerr << "orrindel upload: " << options.reportFile << " has no \"session\" UUID; pass --session\n";
    return kCannotStart;
  }
  std::optional<std::string> code = ORNReadUploadCodeFile(options.codeFile);
  if (!code) {
    std::cerr << "orrindel upload: cannot read an upload code from " << options.codeFile << " (unreadable, or larger than "
              << upload::kLargestUploadCodeFile << " bytes)\n";
    return kCannotStart;
  }
  ORNOverrideUploadSettings(ORNUploadSettings{options.endpoint, std::move(*code), options.caFile});

  ORNReportUpload& upload = ORNReportUpload::shared();
  if (!upload.acceptData(*report, *session)) {
    std::cerr << "orrindel upload: the probe refused the report (it takes 64 to 6291456 bytes and a UUID session)\n";
    return kCannotStart;
  }
  upload.send();
  dispatch::runUntil([&upload] { return !upload.busy(); }, kLongestAttemptSeconds);

  const std::optional<ORNUploadOutcome>& outcome = upload.lastOutcome();
  std::cout << upload.status() << '\n' << (outcome ? outcome->statusCode : 0) << '\n';
  return outcome && outcome->accepted && !upload.busy() ? kDelivered : kNotDelivered;
}

}  // namespace

Command installUploadCommand(CLI::App& app) {
  auto options = std::make_shared<UploadOptions>();
  CLI::App* upload = app.add_subcommand("upload", "Send a report file through the probe's upload and print the outcome");
  upload->add_option("FILE", options->reportFile, "The report to send")->required()->check(CLI::ExistingFile);
  upload->add_option("--endpoint", options->endpoint, "The report endpoint (https)")
      ->required()
      ->check([](const std::string& url) { return net::isHttpsUrl(url) ? std::string() : "not an https URL"; });
  upload->add_option("--ca-file", options->caFile, "A PEM CA file trusted besides the system store")
      ->check(CLI::ExistingFile);
  upload->add_option("--code-file", options->codeFile, "A file holding the upload code (kept off the command line)")
      ->required()
      ->check(CLI::ExistingFile);
  upload->add_option("--session", options->session, "The report's session UUID (default: the file's \"session\")")
      ->check([](const std::string& text) { return uuid::Uuid::parse(text) ? std::string() : "not a UUID"; });
  return Command{upload, [options] { return runUpload(*options); }};
}

}  // namespace orn::tools
