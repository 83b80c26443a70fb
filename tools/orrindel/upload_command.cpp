/*
 * Sends one report file through the probe's uploader and turns the result into printed lines and
 * an exit status. runUpload first settles what an attempt needs, in order: the report's bytes, a
 * session UUID and a valid upload code; a failure there ends with status 2 before anything is
 * sent. It then puts the settings in force, hands over the report, starts the attempt and waits
 * for it. When the attempt fails, the reason comes from the HTTP status, from a fresh handshake,
 * or from the uploader's status text if there is no outcome.
 */
#include "orrindel/upload_command.h"

#include "orrindel/cli.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "orrindel/delivery_explanation.h"
#include "orrindel/option_checks.h"
#include "orrindel/upload_code_check.h"
#include "platform/dispatch/main_queue.h"
#include "platform/json/parse.h"
#include "platform/kernel/bounded_file.h"
#include "platform/uuid/uuid.h"
#include "receiver/receiver_handshake.h"
#include "upload/report_upload.h"
#include "upload/upload_settings.h"

namespace orn::tools {
namespace {

constexpr int kDelivered = 0;
constexpr int kNotDelivered = 1;
// The same value as a usage error, so a script sees one status for whatever kept the upload from
// starting.
constexpr int kCannotStart = kUsageError;
// Longer than an attempt can take (90 s for the exchange, plus the digest of 6 MiB).
constexpr double kLongestAttemptSeconds = 120.0;
// As long as the probe waits for an answer to begin.
constexpr std::chrono::seconds kHandshakeTimeout{30};

constexpr const char* kExitCodes =
    "Output: the probe's status text after the attempt (\"Status: \"), the receiver's HTTP status\n"
    "(\"HTTP status: \", \"none\" when no HTTP answer came) and, when the report was not delivered, why\n"
    "(\"Why: \").\n"
    "Exit status:\n"
    "  0  the report was delivered: the receiver's receipt was valid\n"
    "  1  the report was not delivered (the status and the \"Why\" line say why)\n"
    "  2  no upload was made: the command line, the report file, its session, the upload code or the\n"
    "     endpoint cannot serve (the message says which)";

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
  // A report that is not JSON is no error here: it has no session to offer, and --session can
  // supply one.
  const auto document = json::parseStrict(report);
  if (!document || !document->is_object()) return std::nullopt;
  const auto session = document->find("session");
  if (session == document->end() || !session->is_string()) return std::nullopt;
  // get_ref throws on a value of another type, so the is_string test above must stay ahead of it.
  const auto& text = session->get_ref<const std::string&>();
  if (!uuid::Uuid::parse(text)) return std::nullopt;
  return text;
}

// Why the attempt failed, from what the probe tells (its HTTP status, 0 without an HTTP answer);
// without an answer, a handshake with the endpoint, which sends nothing, tells why none came.
std::string whyUploadFailed(int statusCode, const UploadOptions& options) {
  // Called only for an attempt that did not count as delivered, so a 200 or 201 here puts the
  // blame on the receipt.
  if (statusCode == 200 || statusCode == 201) {
    return "the receiver answered HTTP " + std::to_string(statusCode) +
           ", but its receipt did not echo the report's identifier, SHA-256 digest and size";
  }
  // Dereferenced untested: receiptProblem must name a problem for a status other than 0, 200 and
  // 201.
  if (statusCode != 0) return *receiptProblem({}, statusCode, {}, {}, 0);
  // This is a new connection made after the failed one, so it can succeed where the attempt did
  // not; the last message below covers that case.
  const receiver::HandshakeOutcome handshake =
      receiver::handshakeWithReceiver(options.endpoint, options.caFile, kHandshakeTimeout, -1);
  if (handshake.failure) return explainReachFailure(*handshake.failure, options.caFile);
  return "no HTTP answer came: the exchange timed out or broke off (a TLS handshake with the endpoint works)";
}

int runUpload(const UploadOptions& options) {
  const std::optional<std::string> report = readReport(options.reportFile);
  if (!report) {
    std::cerr << "orrindel upload: cannot read " << options.reportFile << " (unreadable, or larger than "
              << ORNReportUpload::kLargestReport << " bytes)\n";
    return kCannotStart;
  }
  // An empty option means --session was not given. A given one wins over the file's own and was
  // checked as a UUID during parsing.
  const std::optional<std::string> session = options.session.empty() ? sessionOf(*report) : options.session;
  if (!session) {
    std::cerr << "orrindel upload: " << options.reportFile << " has no \"session\" UUID; pass --session\n";
    return kCannotStart;
  }
  UploadCodeCheck code = checkUploadCodeFile(options.codeFile);
  if (!code.code) {
    std::cerr << "orrindel upload: --code-file: " << code.problem << '\n';
    return kCannotStart;
  }
  // Must come before send(), so that the attempt uses the endpoint, code and CA file of this
  // command line. The code is moved out here, so `code` must not be read again.
  ORNOverrideUploadSettings(ORNUploadSettings{options.endpoint, std::move(*code.code), options.caFile});

  ORNReportUpload& upload = ORNReportUpload::shared();
  // The uploader applies its own limits; a refusal means nothing was sent, hence status 2 and not
  // 1.
  if (!upload.acceptData(*report, *session)) {
    std::cerr << "orrindel upload: the probe refused the report (it takes 64 to 6291456 bytes and a UUID session)\n";
    return kCannotStart;
  }
  upload.send();
  // send() does not wait for the answer. The wait ends when the uploader is no longer busy or
  // after 120 seconds, so what follows must allow for an unfinished attempt.
  dispatch::runUntil([&upload] { return !upload.busy(); }, kLongestAttemptSeconds);

  const std::optional<ORNUploadOutcome>& outcome = upload.lastOutcome();
  // 0 covers both an attempt without an outcome and an outcome without an HTTP answer; both print
  // "none".
  const int statusCode = outcome ? outcome->statusCode : 0;
  std::cout << "Status: " << upload.status() << '\n'
            << "HTTP status: " << (statusCode != 0 ? std::to_string(statusCode) : "none") << '\n';
  // An attempt still busy after the wait is not reported as delivered, whatever lastOutcome()
  // holds.
  if (outcome && outcome->accepted && !upload.busy()) return kDelivered;
  // Without an outcome there is no HTTP status to explain, so the reason is drawn from the status
  // text, and no handshake is made here.
  std::cout << "Why: "
            << (outcome ? whyUploadFailed(statusCode, options)
                        : whyNotDelivered(upload.status(), std::nullopt, options.caFile))
            << '\n';
  return kNotDelivered;
}

}  // namespace

Command installUploadCommand(CLI::App& app) {
  // The parser keeps references to these fields and fills them after this function returns, so the
  // action must share ownership.
  auto options = std::make_shared<UploadOptions>();
  CLI::App* upload = app.add_subcommand(
      "upload", "Send a report file through the probe's own upload to a receiver, and print the outcome");
  upload->add_option("FILE", options->reportFile, "The report to send (64 to 6291456 bytes)")
      ->required()
      ->check(checkReadableFile);
  upload->add_option("--endpoint", options->endpoint, "The report endpoint (https)")
      ->required()
      ->check(checkHttpsUrl)
      ->type_name("URL");
  upload->add_option("--ca-file", options->caFile, "A PEM CA file trusted besides the system store")
      ->check(checkReadableFile)
      ->type_name("PEM");
  upload
      ->add_option("--code-file", options->codeFile,
                   "A file holding the upload code (kept off the command line): 24 to 96 characters of URL-safe "
                   "Base64")
      ->required()
      ->check(checkReadableFile)
      ->type_name("PATH");
  // When left out, the field stays empty and runUpload looks for the session in the report.
  upload->add_option("--session", options->session, "The report's session UUID (default: the file's \"session\")")
      ->check([](const std::string& text) { return uuid::Uuid::parse(text) ? std::string() : text + " is not a UUID"; })
      ->type_name("UUID");
  upload->footer(kExitCodes);
  return Command{upload, [options] { return runUpload(*options); }};
}

}  // namespace orn::tools
