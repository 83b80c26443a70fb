/*
 * Runs one drive of the simulated host from the command line and turns its outcome into an exit
 * status. installDriveCommand binds the options to a shared DriveOptions; runDrive then plans the
 * drive, checks paths, upload code and receiver, and only after that makes temporary files and
 * starts the host. The host's lines feed a DriveTranscript, from which conclude, concludeUpload
 * and concludeDelivered narrow the result, the first test that fails choosing the status. An
 * Interruption made before all of this supplies the descriptor that the waits watch, and caught()
 * tells afterwards whether a signal ended them.
 */
#include "orrindel/drive_command.h"

#include "orrindel/cli.h"

#include <signal.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "drive/drive.h"
#include "drive/drive_transcript.h"
#include "drive/host_output.h"
#include "drive/tester_cycle.h"
#include "launch/host_process.h"
#include "launch/private_directory.h"
#include "launch/program_files.h"
#include "launch/runner_bundle.h"
#include "launch/shipped_drives.h"
#include "orrindel/counted.h"
#include "orrindel/delivery_explanation.h"
#include "orrindel/interruption.h"
#include "orrindel/option_checks.h"
#include "orrindel/report_destination.h"
#include "orrindel/report_summary.h"
#include "orrindel/saved_reports.h"
#include "orrindel/upload_code_check.h"
#include "receiver/receiver_handshake.h"

namespace orn::tools {
namespace {

namespace cycle = host::cycle;

constexpr int kDelivered = 0;
constexpr int kNotDelivered = 1;
// Shares the value of kUsageError, so a check that fails here and a command line that main cannot
// parse end with the same status.
constexpr int kCannotRun = kUsageError;
constexpr int kDriveWentWrong = 3;
constexpr int kNoFloatingControl = 4;

constexpr const char* kExitCodes =
    "Exit status:\n"
    "  0    the report was delivered and the receiver's receipt was valid\n"
    "  1    the report was not delivered (the status and the line after it say why)\n"
    "  2    no drive ran: the command line, the drive file, a save path, the upload code or the receiver\n"
    "       cannot serve (the message says which); or the report could not be saved\n"
    "  3    the drive went wrong: the host failed, or the menu or consent text was not as expected\n"
    "  4    no floating control appeared: the probe stayed inert (another bundle identifier)\n"
    "  129, 130, 143  ended by SIGHUP, SIGINT or SIGTERM: the host was ended and the drive's temporary\n"
    "       files removed";

// As long as the relay waits for a connection to the receiver.
constexpr std::chrono::seconds kHandshakeTimeout{30};

// CLI11 writes into these fields while it parses, so the initial values are what a run without
// options uses. An empty string means that the option was not given.
struct DriveOptions {
  std::string script;  // a drive file; empty: the shipped drive for `minutes`
  int minutes = 2;
  bool realtime = false;
  double stopAfterSeconds = 0;  // 0: no early stop
  std::string saveReport;
  std::string saveReportsDirectory;  // every report delivered during the drive
  // runDrive compares this with the target identifier and copies the runner's bundle only when
  // they differ.
  std::string bundleId = settings::kTargetBundleIdentifier;
  std::string receiverUrl;
  std::string caFile;
  std::string codeFile;
};

// What makes a drive pointless before it starts: a save path that cannot be written, an upload
// code that the probe would refuse. Never repeats the code.
std::optional<std::string> problemBeforeDrive(const DriveOptions& options) {
  if (!options.saveReport.empty()) {
    if (auto problem = whyReportFileUnwritable(options.saveReport)) return "--save-report " + *problem;
  }
  if (!options.saveReportsDirectory.empty()) {
    if (auto problem = whyReportFolderUnwritable(options.saveReportsDirectory)) return "--save-reports " + *problem;
  }
  if (!options.receiverUrl.empty()) {
    // The option's own check only proved that the file opens; this one looks at the code inside.
    // The options need each other on the command line, so codeFile is set whenever receiverUrl is.
    const UploadCodeCheck code = checkUploadCodeFile(options.codeFile);
    if (!code.code) return "--code-file: " + code.problem;
  }
  return std::nullopt;
}

// A delivered report, told, saved when asked and summarised; the exit status of the drive.
int concludeDelivered(const DeliveredReport& report, const DriveOptions& options) {
  std::cout << "Report: " << report.reportId << ", " << counted(report.body.size(), "byte", "bytes") << '\n';
  if (!options.saveReport.empty()) {
    // A failed save ends with status 2 even though the report was delivered, and the summary is
    // then left out.
    if (const auto problem = writeReport(options.saveReport, report.body)) {
      std::cerr << "orrindel drive: cannot write the report to " << *problem << '\n';
      return kCannotRun;
    }
    std::cout << "Saved: " << options.saveReport << '\n';
  }
  // Comes after the save, so a body that cannot be summarised is still on disk when the drive ends
  // with status 3.
  const std::optional<std::string> summary = reportSummaryLines(report.body);
  if (!summary) {
    std::cout << "Summary: the report is not a JSON object\n";
    return kDriveWentWrong;
  }
  std::cout << *summary;
  return kDelivered;
}

// What became of the report at its destination, once the menu showed `status`.
int concludeUpload(const ReportDestination& destination, const std::string& status, const DriveOptions& options) {
  const std::vector<DeliveredReport> delivered = destination.delivered();
  // The menu's word is not enough: the destination must also hold a report. This is also what
  // makes delivered.back() below valid, as it needs a list that is not empty.
  const bool deliveredNow = status == cycle::kDeliveredStatus && !delivered.empty();
  if (!deliveredNow) std::cout << "Why: " << whyNotDelivered(status, destination.lastExchange(), options.caFile) << '\n';
  // Done before the undelivered case returns, because reports delivered earlier in the same drive
  // are worth keeping when the last upload failed. A failed save therefore gives status 2 rather
  // than 1.
  if (!options.saveReportsDirectory.empty()) {
    if (const auto problem = writeReports(options.saveReportsDirectory, delivered)) {
      std::cerr << "orrindel drive: cannot write the reports to " << *problem << '\n';
      return kCannotRun;
    }
    std::cout << "Saved: " << counted(delivered.size(), "report", "reports") << " to " << options.saveReportsDirectory
              << '\n';
  }
  if (!deliveredNow) {
    std::cout << "Report: not delivered to " << destination.receiverName() << " ("
              << counted(destination.attempts(), "upload", "uploads")
              << " reached it); the probe held it in memory until the host ended\n";
    return kNotDelivered;
  }
  // With several reports delivered, the last in the list is the one that --save-report writes and
  // that is summarised.
  return concludeDelivered(delivered.back(), options);
}

// How the drive went, from what the host told and how it ended.
int conclude(const host::DriveTranscript& transcript, const host::HostExit& exit, const DriveOptions& options,
             const ReportDestination& destination) {
  // The order of these tests matters: a host that ended early may also lack the control or some
  // steps, so the earliest cause is asked about first and named. exit.code is an exit status or a
  // signal number, depending on exit.exited.
  if (!transcript.finished()) {
    std::cout << "The host ended before the drive did (" << (exit.exited ? "exit status " : "signal ") << exit.code
              << ").\n";
    return kDriveWentWrong;
  }
  if (!transcript.buttonAppeared()) {
    std::cout << "No floating control appeared: the probe stayed inert in " << options.bundleId << ".\n";
    return kNoFloatingControl;
  }
  if (!transcript.allStepsRan()) {
    std::cout << "The drive went wrong: " << transcript.failure().value_or("a step failed") << '\n';
    return kDriveWentWrong;
  }
  // The status is read from the last alert the transcript kept, so a drive has to finish with the
  // menu open. No alert at all and an alert without a recognisable status both leave the optional
  // empty and end alike.
  const std::optional<host::ShownAlert>& menu = transcript.lastAlert();
  const std::optional<std::string> status =
      menu ? cycle::statusInMenuMessage(menu->message, settings::kReportServerHost) : std::nullopt;
  if (!status) {
    std::cout << "The drive went wrong: the menu's message did not show an upload status\n";
    return kDriveWentWrong;
  }
  std::cout << "Status: " << *status << '\n';
  return concludeUpload(destination, *status, options);
}

// The drive to run: the file (the shipped one for the minutes unless a script is given), with what
// the options change in it. Throws host::InvalidDrive or std::invalid_argument.
host::Drive plannedDrive(const DriveOptions& options) {
  const std::filesystem::path file =
      options.script.empty() ? host::shippedDriveFor(options.minutes) : std::filesystem::path(options.script);
  host::Drive drive;
  try {
    // The error is thrown again with the file's name in front, since the parser's message alone
    // does not say which file was meant. It ends up as status 2 in runDriveReportingErrors.
    drive = host::loadDrive(file);
  } catch (const host::InvalidDrive& error) {
    throw host::InvalidDrive(file.string() + " is not a drive: " + error.what());
  }
  if (options.stopAfterSeconds > 0) drive = cycle::stoppedEarly(drive, options.stopAfterSeconds);
  // The option only switches to the real clock; a script that already asks for it keeps it without
  // --realtime.
  if (options.realtime) drive.clock = host::DriveClock::Real;
  // What the options made of the file must still be a drive (a sleep has no place on the real clock).
  return host::parseDrive(host::writeDrive(drive));
}

// "drives/2-minutes.json: a 2-minute measurement, stopped after 30 s".
std::string driveDescription(const DriveOptions& options, const host::Drive& drive) {
  std::string text = options.script.empty() ? host::shippedDriveFor(options.minutes).string() : options.script;
  // The length comes from the drive's own steps and not from options.minutes, which keeps its
  // default of 2 when a script is given.
  const std::optional<cycle::Measurement> measurement = cycle::measurementIn(drive);
  if (!measurement) return text + ", which starts no measurement";
  text += ": a " + std::to_string(measurement->minutes) + "-minute measurement";
  if (options.stopAfterSeconds > 0) {
    // A stream prints 30 as "30" and 1.5 as "1.5", where std::to_string would give "30.000000".
    std::ostringstream seconds;
    seconds << options.stopAfterSeconds;
    text += ", stopped after " + seconds.str() + " s";
  }
  return text;
}

// The exit status of a drive that a signal ended; what the drive started goes as the caller
// returns (the host process and every temporary file and folder are owned by its locals).
int endedBy(int signal) {
  // sigabbrev_np gives the name without its prefix, "TERM" for SIGTERM, so the prefix is written
  // here. The status for SIGTERM, number 15, is 128 + 15 = 143.
  std::cerr << "orrindel drive: SIG" << sigabbrev_np(signal) << " received: ending the host and removing the drive's "
            << "temporary files\n";
  return exitStatusFor(signal);
}

// The order of the locals is part of the design. They are destroyed in reverse, so the host
// process goes before the destination it reports to, and both go before the directory that holds
// the drive file. Keep that order when adding one.
int runDrive(const DriveOptions& options, Interruption& interruption) {
  // Planned before the other checks, so an invalid drive file is reported first, by exception,
  // while nothing has been made yet.
  const host::Drive drive = plannedDrive(options);
  if (const std::optional<std::string> problem = problemBeforeDrive(options)) {
    std::cerr << "orrindel drive: " << *problem << '\n';
    return kCannotRun;
  }
  if (!options.receiverUrl.empty()) {
    // The descriptor lets a signal cut the handshake short instead of waiting for the timeout.
    const receiver::HandshakeOutcome handshake =
        receiver::handshakeWithReceiver(options.receiverUrl, options.caFile, kHandshakeTimeout, interruption.descriptor());
    // caught() also takes the signal off the descriptor, so restoring the mask later does not let
    // it end the process before the status is returned. SIGINT stands in if there is none to take.
    if (handshake.interrupted) return endedBy(interruption.caught().value_or(SIGINT));
    if (handshake.failure) {
      std::cerr << "orrindel drive: cannot reach the receiver: " << explainReachFailure(*handshake.failure, options.caFile)
                << " (nothing was sent to it)\n";
      return kCannotRun;
    }
  }

  // A signal that came during the checks ends the command before anything is started.
  if (const std::optional<int> signal = interruption.caught()) return endedBy(*signal);

  host::PrivateDirectory directory;
  // Both branches make the object in place, so nothing is copied or moved. It has to exist before
  // the host, whose environment it provides.
  const ReportDestination destination = options.receiverUrl.empty()
                                            ? ReportDestination()
                                            : ReportDestination(options.receiverUrl, options.caFile, options.codeFile);
  const std::filesystem::path driveFile = directory.path() / "drive.json";
  // The host gets the planned drive and not the user's file, so it runs with the early stop and
  // the clock already applied.
  host::writePrivateFile(driveFile, host::writeDrive(drive));

  std::filesystem::path runner = host::programFiles().runnerExecutable;
  if (options.bundleId != settings::kTargetBundleIdentifier) {
    runner = host::copyRunnerBundle(runner, directory.path(), options.bundleId);
  }

  // Flushed so that this line is out before the host starts and its progress follows.
  std::cout << "orrindel drive: " << driveDescription(options, drive) << ", on the "
            << (drive.clock == host::DriveClock::Real ? "real" : "virtual") << " clock in " << options.bundleId
            << "; reports go to " << destination.description() << '\n'
            << std::flush;

  host::HostProcess hostProcess({runner, {driveFile.string()}, destination.probeEnvironment()});
  host::DriveTranscript transcript;
  // The loop ends when the host has no more lines, or when a signal makes the descriptor readable;
  // the check after it tells the two apart. Lines that do not parse as host messages are skipped.
  while (const std::optional<std::string> line = hostProcess.readLine(interruption.descriptor())) {
    const std::optional<nlohmann::ordered_json> parsed = host::parseHostLine(*line);
    if (!parsed) continue;
    if (const std::optional<std::string> told = transcript.take(*parsed)) std::cout << *told << '\n' << std::flush;
  }
  // Must come before conclude, which would take an interrupted drive for a host that ended early
  // and return 3 instead of the signal's status.
  if (const std::optional<int> signal = interruption.caught()) return endedBy(*signal);
  return conclude(transcript, hostProcess.wait(), options, destination);
}

int runDriveReportingErrors(const DriveOptions& options) {
  try {
    // Made first, so that every thread the drive starts holds the signals back as well; it goes
    // last, after the host and the temporary files.
    Interruption interruption;
    // When an exception leaves runDrive, its locals and the Interruption are already gone by the
    // time the handler below prints, so the host and the temporary files do not outlive the
    // message.
    return runDrive(options, interruption);
  } catch (const std::exception& error) {
    std::cerr << "orrindel drive: " << error.what() << '\n';
    return kCannotRun;
  }
}

}  // namespace

// CLI11 keeps references to the option fields, and both parsing and the run happen after this
// function has returned. The shared pointer captured by the returned Command keeps those fields
// alive, so the Command must be held until parsing is over, as main does with its vector.
Command installDriveCommand(CLI::App& app) {
  auto options = std::make_shared<DriveOptions>();
  CLI::App* drive = app.add_subcommand(
      "drive", "Drive the simulated Halvora with the probe injected: start a measurement from its menu, wait for the "
               "upload and summarise the report");
  // Kept in a variable so that --script can exclude it. Giving both is a usage error, but the
  // default of 2 does not count as given.
  CLI::Option* minutes =
      drive->add_option("--minutes", options->minutes, "Length of the measurement: runs the shipped drive of that length")
          ->check(CLI::IsMember({2, 15, 30, 60}))
          ->capture_default_str();
  drive->add_option("--script", options->script, "Run this drive file instead of a shipped one (see README.md)")
      ->check(checkReadableFile)
      ->excludes(minutes)
      ->type_name("FILE");
  drive->add_flag("--realtime", options->realtime, "Run on the real clock (a 2-minute drive then takes 2 minutes)");
  // The check sees the text before it is converted and refuses 0, which leaves 0 free to mean that
  // there is no early stop.
  drive->add_option("--stop-after", options->stopAfterSeconds,
                    "Choose \"Dừng và gửi ngay\" this many seconds after the start, before the measurement's end; the "
                    "drive's steps from then on are left out")
      ->check(checkSecondsAboveZero)
      ->type_name("SECONDS");
  // Has no check here, because problemBeforeDrive tests the path just before the drive.
  drive->add_option("--save-report", options->saveReport,
                    "Write the report, byte for byte as the receiver received it, to FILE (checked before the drive)")
      ->type_name("FILE");
  drive->add_option("--save-reports", options->saveReportsDirectory,
                    "Write every report delivered during the drive, byte for byte, to DIR as <n>-<report id>.json "
                    "(checked before the drive)")
      ->type_name("DIR");
  drive->add_option("--bundle-id", options->bundleId,
                    "Run the host under this bundle identifier; the probe only works in its target")
      ->check(checkBundleIdentifier)
      ->type_name("ID")
      ->capture_default_str();
  CLI::Option* receiverUrl =
      drive->add_option("--receiver", options->receiverUrl,
                        "Send the report to this endpoint instead (https), through a relay that tells why an upload "
                        "failed; a verified TLS handshake checks it first")
          ->check(checkHttpsUrl)
          ->type_name("URL");
  CLI::Option* caFile =
      drive->add_option("--ca-file", options->caFile, "A PEM CA file that the receiver's certificate chains to")
          ->check(checkReadableFile)
          ->type_name("PEM");
  CLI::Option* codeFile =
      drive
          ->add_option("--code-file", options->codeFile,
                       "A file holding the receiver's upload code (kept off the command line): 24 to 96 characters "
                       "of URL-safe Base64")
          ->check(checkReadableFile)
          ->type_name("PATH");
  // --receiver and --code-file need each other, while --ca-file is optional beside them. runDrive
  // relies on this: a receiver URL implies a code file, but the CA file may be empty.
  receiverUrl->needs(codeFile);
  caFile->needs(receiverUrl);
  codeFile->needs(receiverUrl);
  drive->footer(kExitCodes);
  return Command{drive, [options] { return runDriveReportingErrors(*options); }};
}

}  // namespace orn::tools
