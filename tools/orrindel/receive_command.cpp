/*
 * Registers the receive subcommand and runs the report server behind it. Parsing fills one shared
 * options struct, and the callback handed back with the command reads that struct when it is
 * called. A run goes through a fixed order: upload codes, viewer token, data folder, store, web
 * view, signal handling, certificate, then the server itself. The main thread next prints where
 * the server listens and blocks on signals, reloading the codes on SIGHUP until SIGINT or SIGTERM
 * starts the drain. The failures caught on the way end in one line on standard error and status 2
 * or 3, while the ending signal decides the status of a run that served.
 */
#include "orrindel/receive_command.h"

#include "orrindel/cli.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "orrindel/data_folder.h"
#include "orrindel/interruption.h"
#include "orrindel/listen_address.h"
#include "orrindel/option_checks.h"
#include "orrindel/upload_codes_file.h"
#include "orrindel/viewer/receiver_web_view.h"
#include "receiver/kept_identity.h"
#include "receiver/postgres_report_store.h"
#include "receiver/report_server.h"
#include "receiver/report_store.h"
#include "receiver/upload_verification.h"

namespace orn::tools {
namespace {

// Shares the status of command-line mistakes, so a file or folder found unusable after parsing
// ends the same way as a bad option.
constexpr int kCannotStart = kUsageError;
constexpr int kCannotServe = 3;

constexpr const char* kDefaultListen = "127.0.0.1:8443";
constexpr double kDefaultReportsPerMinute = 60;
constexpr std::uint64_t kDefaultMaxStoreSize = 10ULL << 30;  // 10 GiB
constexpr double kLongestSetting = 3600;  // seconds, for the deadlines that can be set

// The statuses are spelled out by hand in this text, so a change to kCannotStart, kCannotServe or
// the values returned by runReceive has to be made here too.
constexpr const char* kFooter =
    "Output: where the server listens, its store and, with a throwaway certificate, the CA file that\n"
    "clients trust with --ca-file, on standard output; one line per report offered on standard error:\n"
    "time, peer, report identifier (\"-\" when malformed), bytes, HTTP status and outcome. Upload codes\n"
    "are never printed.\n"
    "Web view (--viewer-token): read-only pages of the stored reports at /reports (the list),\n"
    "/reports/ID (a report) and /compare/A/B (two reports), for holders of the viewer token only: in an\n"
    "\"Authorization: Bearer TOKEN\" header, or given once at the login form /login for a session cookie.\n"
    "Anyone else gets 401 and nothing of any report; a query string is refused. One line per request\n"
    "on standard error: time, peer, method, path, status and outcome; never the token. The token file\n"
    "holds one line of 24 to 512 printable characters, should be mode 0600, and must not be an upload\n"
    "code.\n"
    "Exit status:\n"
    "  2    nothing was served: the command line, the codes file, the viewer token file, the data\n"
    "       folder, the certificate or key, or the database URL cannot serve (the message says which)\n"
    "  3    the store cannot be opened (the database is unreachable or refuses), the address cannot\n"
    "       be listened on (\"address already in use\" when another server holds it), or the\n"
    "       descriptor limit cannot be raised to fit --max-connections\n"
    "  130, 143  stopped by SIGINT or SIGTERM: no new connections, the uploads in flight finished\n"
    "       within --drain-seconds and the slower ones closed; every report answered 201 is in the store\n"
    "SIGHUP reads the codes file again: its codes are taken from then on (a file that cannot serve\n"
    "leaves the codes as they were, and so does one that holds the viewer token; the log says which).";

// An empty string means that the option was not given: runReceive picks SQLite, the throwaway
// certificate or no web view that way. The other defaults are also what the help shows wherever
// capture_default_str reads the bound field at registration.
struct ReceiveOptions {
  std::string dataDirectory;
  std::string codesFile;
  std::string listen = kDefaultListen;
  std::string certificateFile;
  std::string keyFile;
  std::string databaseUrl;
  double reportsPerMinute = kDefaultReportsPerMinute;
  std::uint64_t maxStoreSize = kDefaultMaxStoreSize;
  std::size_t maxConnections = 10'000;
  std::size_t maxConnectionsPerAddress = 0;
  double headTimeoutSeconds = 10;
  double drainSeconds = 10;
  std::string viewerTokenFile;
};

// The cast drops any fraction of a millisecond: 1.2345 seconds become 1234 ms. With the settings
// held to 3600 seconds the product stays at or below 3,600,000, far inside 64 bits.
std::chrono::milliseconds millisecondsOf(double seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

// Seconds from 0 (`zeroAllowed`) or above it, up to an hour, finite.
CLI::Validator secondsUpToAnHour(bool zeroAllowed) {
  // CLI11 takes an empty string from the function as acceptance and any other text as the reason
  // for refusal.
  return CLI::Validator(
      [zeroAllowed](const std::string& text) -> std::string {
        // Zero is recognised by its characters, as "0" and "0.00" hold nothing but zeros and a
        // point, and is accepted before the above-zero check can see it. The test for empty text
        // is needed because find_first_not_of finds nothing there either.
        if (zeroAllowed && text.find_first_not_of("0.") == std::string::npos && !text.empty()) return {};
        if (std::string problem = checkSecondsAboveZero(text); !problem.empty()) return problem;
        // std::stod throws on text without a number, so this must stay behind the check above.
        if (std::stod(text) > kLongestSetting) return "at most 3600 seconds";
        return {};
      },
      "SECONDS");
}

// One log line at a time, whichever thread writes it.
receiver::ReportLog standardErrorLog() {
  // The log is copied into the web view's callback and handed to the server as well. A mutex
  // cannot be copied, so the closure holds it by shared pointer and all copies lock the same one.
  auto lock = std::make_shared<std::mutex>();
  return [lock](const std::string& line) {
    const std::lock_guard guard(*lock);
    std::cerr << line << '\n' << std::flush;
  };
}

// Waits for SIGINT or SIGTERM and gives its number; each SIGHUP on the way calls `hangUp`.
int awaitEndingSignal(Interruption& interruption, const std::function<void()>& hangUp) {
  while (true) {
    // The wait has no timeout. A poll cut short by a signal (EINTR) just goes on to look at what
    // was caught; any other failure is reported as SIGTERM, so the caller still drains and stops
    // the server instead of spinning here.
    pollfd watch{interruption.descriptor(), POLLIN, 0};
    if (::poll(&watch, 1, -1) < 0 && errno != EINTR) return SIGTERM;
    // Takes everything caught so far before polling again, so an ending signal queued behind a
    // SIGHUP is acted on in the same pass.
    while (const std::optional<int> signal = interruption.caught()) {
      if (*signal != SIGHUP) return *signal;
      hangUp();
    }
  }
}

// Throws std::invalid_argument for some unusable inputs, which the command's callback turns into
// kCannotStart. Other failures are printed here and returned as a status.
int runReceive(const ReceiveOptions& options) {
  const std::string where = "orrindel receive: ";
  const UploadCodesRead codesRead = readUploadCodesFile(options.codesFile);
  if (!codesRead.codes) throw std::invalid_argument("--codes: " + codesRead.problem);
  const receiver::UploadCodes codes(*codesRead.codes);
  const receiver::ReportLog log = standardErrorLog();
  std::optional<viewer::ReceiverWebView> webView;
  if (!options.viewerTokenFile.empty()) {
    // The codes go in as well because the viewer token must not be one of them. The lambda only
    // turns the view's string_view lines into the strings that the log takes, so both kinds of
    // line pass through one mutex.
    webView.emplace(options.viewerTokenFile, *codesRead.codes, [log](std::string_view line) { log(std::string(line)); });
    // A token file open to other users earns a warning only; the run goes on.
    if (webView->tokenFileIsShared()) {
      std::cerr << where << "--viewer-token: " << options.viewerTokenFile
                << " can be read by other users; make it mode 0600\n";
    }
  }
  // Only the SQLite store and the throwaway certificate are kept in it.
  const bool written = options.databaseUrl.empty() || options.certificateFile.empty();
  // `written` is false only when --database and --cert are both given: with --database alone, the
  // throwaway certificate still needs the folder.
  if (auto problem = prepareDataFolder(options.dataDirectory, written)) {
    throw std::invalid_argument("--data: " + *problem);
  }
  // Dereferenced untested, relying on checkListenAddress having accepted the text during parsing.
  // The default does not pass through that check, so kDefaultListen must remain an address that
  // parses.
  const ListenAddress address = *parseListenAddress(options.listen);

  // Opened while a signal still ends the command at once: a database that does not answer must
  // not hold it.
  std::unique_ptr<receiver::ReportStore> store;
  try {
    store = receiver::openReportStore({options.dataDirectory, options.databaseUrl}, receiver::StoreAccess::ReadWrite,
                                      options.maxStoreSize);
  } catch (const receiver::StoreFailure& failure) {
    std::cerr << where << failure.what() << '\n';
    return kCannotServe;
  }

  // Stays empty without --viewer-token, and the server then gets no extra route.
  std::vector<server::PathRouter::Route> beside;
  if (webView) {
    try {
      // Given the same folder and URL as the store above, so that the pages show the reports this
      // server takes.
      beside.push_back(webView->serve({options.dataDirectory, options.databaseUrl}));
    } catch (const receiver::StoreFailure& failure) {
      std::cerr << where << failure.what() << '\n';
      return kCannotServe;
    }
  }

  // Before any thread starts, so that every thread leaves the ending signals to it.
  Interruption interruption;

  receiver::ReportServerSettings settings;
  settings.host = address.host;
  settings.port = address.port;
  settings.reportsPerMinute = options.reportsPerMinute;
  settings.limits.maxConnections = options.maxConnections;
  settings.limits.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
  settings.limits.headTimeout = millisecondsOf(options.headTimeoutSeconds);
  // One option sets both deadlines, --head-timeout having no separate counterpart for the
  // handshake.
  settings.limits.handshakeTimeout = settings.limits.headTimeout;
  settings.limits.drainTimeout = millisecondsOf(options.drainSeconds);
  // Filled only for the throwaway certificate. Its presence later decides whether the error hint
  // about --cert is left out and whether the CA file is printed.
  std::optional<receiver::KeptIdentity> kept;
  if (!options.certificateFile.empty()) {
    // The key file is known to be set here, since --cert and --key each require the other.
    settings.identity = {options.certificateFile, options.keyFile};
  } else {
    try {
      kept = receiver::keptServerIdentity(options.dataDirectory);
    } catch (const std::exception& error) {
      std::cerr << where << error.what() << '\n';
      return kCannotStart;
    }
    settings.identity = kept->identity;
  }

  // Declared after the store, the log and the web view, so it is destroyed before them on every
  // way out of this function.
  std::optional<receiver::ReportServer> server;
  try {
    // The kind of exception picks the status: std::invalid_argument gives 2 and std::runtime_error
    // gives 3. The first derives from std::logic_error, so neither handler hides the other.
    server.emplace(settings, codes, *store, log, std::move(beside));
  } catch (const std::invalid_argument& error) {
    // A kept identity was checked when it was read: the hint is only for files the operator gave.
    const char* hint = kept ? "" : " (--cert must be a PEM certificate, --key its PEM private key)";
    std::cerr << where << error.what() << hint << '\n';
    return kCannotStart;
  } catch (const std::runtime_error& error) {  // the address is in use, or cannot be listened on
    std::cerr << where << error.what() << '\n';
    return kCannotServe;
  }

  const std::string host = address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  // The port is asked of the server, not taken from the options, because --listen with port 0
  // leaves the choice to the system.
  std::cout << "Receiving reports at https://" << host << ':' << server->port() << receiver::kReportPath << '\n'
            << "Store: " << store->description() << ", at most " << options.maxStoreSize << " bytes of reports\n"
            << "Upload codes: " << codes.size() << ", at most " << options.reportsPerMinute
            << " reports per minute each\n";
  if (kept) {
    std::cout << "TLS: a throwaway certificate for localhost and 127.0.0.1"
              << (kept->madeNow ? " (made now)" : "") << "; clients trust it with --ca-file "
              << std::filesystem::absolute(kept->caFile).string() << '\n';
  }
  if (webView) {
    std::cout << "Web view: https://" << host << ':' << server->port()
              << "/reports, read-only, for holders of the viewer token (log in at /login)\n";
  }
  // Standard output is buffered when it is a pipe, and the next step blocks for as long as the
  // server runs; without the flush a waiting script would not see the address.
  std::cout << std::flush;

  // Runs on this thread from the waiting loop, not inside a signal handler, so it may read files
  // and take the log's mutex.
  const int signal = awaitEndingSignal(interruption, [&] {
    CodesObjection objection;
    // Lets the viewer token veto the new codes, so a reload cannot turn that token into an upload
    // code. Without a web view the objection stays empty.
    if (webView) objection = [&](const std::vector<std::string>& read) { return webView->clashWith(read); };
    log(where + "SIGHUP: " + reloadUploadCodesFile(options.codesFile, server->uploadCodes(), objection));
  });
  // Printed before stop(), which may take as long as the drain time. sigabbrev_np gives "TERM" for
  // SIGTERM, hence the "SIG" in front.
  std::cerr << where << "SIG" << sigabbrev_np(signal) << ": taking no more connections, finishing the uploads in flight"
            << " (at most " << options.drainSeconds << " s)\n"
            << std::flush;
  server->stop();
  std::cerr << where << "stopped by SIG" << sigabbrev_np(signal) << "; every report answered 201 is in the store\n";
  return exitStatusFor(signal);
}

}  // namespace

Command installReceiveCommand(CLI::App& app) {
  // CLI11 keeps references to the bound fields until it parses, after this function has returned.
  // The callback's copy of the pointer keeps the struct alive until then and through the run.
  auto options = std::make_shared<ReceiveOptions>();
  CLI::App* receive = app.add_subcommand(
      "receive", "Run the report server: take reports over HTTPS, check them and keep each one once");
  receive->add_option("--data", options->dataDirectory,
                      "The data folder (made when missing): the SQLite store and the throwaway certificate")
      ->required()
      ->type_name("DIR");
  receive->add_option("--codes", options->codesFile,
                      "The upload codes taken, one a line (24 to 96 characters of URL-safe Base64; blank lines "
                      "and lines starting with # are passed over)")
      ->required()
      ->check(checkReadableFile)
      ->type_name("FILE");
  receive->add_option("--listen", options->listen, "Where to listen; port 0 lets the system pick")
      ->check(checkListenAddress)
      ->capture_default_str()
      ->type_name("HOST:PORT");
  CLI::Option* certificate =
      receive->add_option("--cert", options->certificateFile, "The server's PEM certificate (chain)")
          ->check(checkReadableFile)
          ->type_name("PEM");
  CLI::Option* key = receive->add_option("--key", options->keyFile, "The certificate's PEM private key")
                         ->check(checkReadableFile)
                         ->type_name("PEM");
  // Required in both directions, so either file alone is refused at parsing; runReceive can then
  // look at certificateFile only.
  certificate->needs(key);
  key->needs(certificate);
  receive
      ->add_option("--database", options->databaseUrl,
                   "Keep reports in this PostgreSQL database, which several servers may share, instead of "
                   "SQLite in the data folder")
      ->check(checkDatabaseUrl)
      ->type_name("URL");
  receive
      ->add_option("--reports-per-minute", options->reportsPerMinute,
                   "Reports each upload code may send per minute (a burst of as many at once); more are "
                   "answered 429")
      ->check(checkNumberAboveZero)
      ->capture_default_str()
      ->type_name("N");
  // The transform rewrites a size with a suffix into plain bytes before CLI11 converts it to the
  // integer field. The "10GB" default is help text only and has to be kept in step with
  // kDefaultMaxStoreSize, 10 times 2^30 or 10,737,418,240 bytes.
  receive
      ->add_option("--max-store-size", options->maxStoreSize,
                   "The most report bytes the store keeps (suffixes KB, MB, GB, TB: powers of 1024); a report past it "
                   "is answered 507")
      ->transform(CLI::Validator(convertByteSize, "SIZE"))
      ->default_str("10GB")
      ->type_name("SIZE");
  receive
      ->add_option("--max-connections", options->maxConnections,
                   "The most connections held at once; more are closed as they come (the descriptor limit is "
                   "raised to fit)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1'000'000}))
      ->capture_default_str()
      ->type_name("N");
  receive
      ->add_option("--max-connections-per-address", options->maxConnectionsPerAddress,
                   "The most connections held at once from one address (0: no limit of its own)")
      ->check(CLI::Range(std::size_t{0}, std::size_t{1'000'000}))
      ->capture_default_str()
      ->type_name("N");
  receive
      ->add_option("--head-timeout", options->headTimeoutSeconds,
                   "Seconds a connection has, from its start, for its TLS handshake and request head")
      ->check(secondsUpToAnHour(false))
      ->capture_default_str()
      ->type_name("SECONDS");
  // Unlike --head-timeout, this accepts zero, which leaves the uploads in flight no time to
  // finish.
  receive
      ->add_option("--drain-seconds", options->drainSeconds,
                   "On SIGTERM or SIGINT, how long the uploads in flight have to finish before they are closed")
      ->check(secondsUpToAnHour(true))
      ->capture_default_str()
      ->type_name("SECONDS");
  receive
      ->add_option("--viewer-token", options->viewerTokenFile,
                   "Also serve a read-only web view of the stored reports (/reports) to holders of the token in "
                   "this file (mode 0600; one line, never an upload code); off without it")
      ->check(checkReadableFile)
      ->type_name("FILE");
  receive->footer(kFooter);
  // The options are read when the callback is called, so it must run after parsing.
  return Command{receive, [options] {
                   try {
                     return runReceive(*options);
                   } catch (const std::invalid_argument& problem) {
                     std::cerr << "orrindel receive: " << problem.what() << '\n';
                     return kCannotStart;
                   }
                 }};
}

}  // namespace orn::tools
