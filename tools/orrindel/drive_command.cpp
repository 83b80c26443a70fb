#include "orrindel/drive_command.h"

#include "orrindel/cli.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "drive/drive.h"
#include "drive/drive_transcript.h"
#include "drive/host_output.h"
#include "drive/tester_cycle.h"
#include "launch/host_process.h"
#include "launch/private_directory.h"
#include "launch/runner_bundle.h"
#include "launch/shipped_drives.h"
#include "platform/json/parse.h"
#include "platform/net/https_url.h"
#include "receiver/loopback_receiver.h"
#include "receiver/report_relay.h"
#include "receiver/upload_verification.h"

namespace orn::tools {
namespace {

namespace cycle = host::cycle;

constexpr int kDelivered = 0;
constexpr int kNotDelivered = 1;
constexpr int kCannotRun = 2;
constexpr int kDriveWentWrong = 3;
constexpr int kNoFloatingControl = 4;

constexpr const char* kExitCodes =
    "Exit status:\n"
    "  0  the report was delivered and the receiver's receipt was valid\n"
    "  1  the report was not delivered (the final status says why)\n"
    "  2  the drive could not run, or the report could not be saved\n"
    "  3  the drive went wrong: the host failed, or the menu or consent text was not as expected\n"
    "  4  no floating control appeared: the probe stayed inert (another bundle identifier)\n"
    "  other  the command line was not understood";

// The report's top-level keys, as the probe assembles them.
constexpr std::size_t kReportKeys = 28;

struct DriveOptions {
  std::string script;  // a drive file; empty: the shipped drive for `minutes`
  int minutes = 2;
  bool realtime = false;
  double stopAfterSeconds = 0;  // 0: no early stop
  std::string saveReport;
  std::string saveReportsDirectory;  // every report delivered during the drive
  std::string bundleId = settings::kTargetBundleIdentifier;
  std::string receiverUrl;
  std::string caFile;
  std::string codeFile;
};

// Where the probe sends its report: the environment of the host tells it (upload_settings.h).
struct Destination {
  std::string endpoint;
  std::string caFile;
  std::string codeFile;  // a path: the code itself never travels on a command line or in the environment
};

// The receiver on loopback, for one drive: its own throwaway CA and a fresh upload code, written
// to a private file for the probe to read.
class EmbeddedReceiver {
 public:
  EmbeddedReceiver() : EmbeddedReceiver(receiver::freshUploadCode()) {}

  Destination destination() const {
    return {loopback_.receiver().endpoint(), loopback_.caFile().string(), codeFile().string()};
  }
  std::vector<receiver::ReceivedUpload> uploads() const { return loopback_.receiver().uploads(); }

 private:
  explicit EmbeddedReceiver(const std::string& code) : loopback_(code) { host::writePrivateFile(codeFile(), code); }

  std::filesystem::path codeFile() const { return loopback_.directory() / "upload-code"; }

  receiver::LoopbackReceiver loopback_;
};

// A variable of this process's environment, extended by `addition` after `separator`.
std::string extended(const char* name, const std::string& addition, char separator) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? addition : std::string(value) + separator + addition;
}

std::vector<std::pair<std::string, std::string>> probeEnvironment(const Destination& destination) {
  return {// The probe loads before the host's own libraries, as the phone's injector loads it. In a
          // build with AddressSanitizer the sanitizer's runtime then does not come first, which it
          // refuses unless told that this order is meant.
          {"LD_PRELOAD", extended("LD_PRELOAD", host::builtProbeLibrary().string(), ':')},
          {"ASAN_OPTIONS", extended("ASAN_OPTIONS", "verify_asan_link_order=0", ':')},
          {"ORRINDEL_REPORT_ENDPOINT", destination.endpoint},
          {"ORRINDEL_CA_FILE", destination.caFile},
          {"ORRINDEL_UPLOAD_CODE_FILE", destination.codeFile}};
}

// As the phone's bundles have them: letters, digits, "." and "-".
std::string checkBundleIdentifier(const std::string& identifier) {
  const bool valid = !identifier.empty() && identifier.size() <= 255 && std::ranges::all_of(identifier, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
  return valid ? std::string() : "not a bundle identifier (letters, digits, \".\" and \"-\")";
}

struct ReportSummary {
  std::size_t keys = 0;
  std::optional<std::uint64_t> framesCounted;  // from the "pipeline" section
  std::optional<std::size_t> frameSamples;
  // From the pipeline's channel coverage: channels catalogued, boundary keys and calls, and the
  // messenger operations by hook status.
  std::optional<std::size_t> channels;
  std::optional<std::size_t> boundaryKeys;
  std::optional<std::uint64_t> boundaryCalls;
  std::map<std::string, std::size_t> messengerHooks;
  // From the "timeline" section: kept evidence events by kind, those dropped, the UI kinds; and
  // from "passiveRuntime", the warning-view scanner's work.
  std::map<std::string, std::size_t> evidenceByKind;
  std::uint64_t evidenceDropped = 0;
  std::optional<std::size_t> uiKinds;
  std::optional<std::uint64_t> uiScans;
  std::optional<std::uint64_t> uiNodesRead;
  std::optional<std::uint64_t> assetNamesTagged;
  std::size_t samples = 0;
  std::size_t events = 0;
  std::string firstEvent;
  std::string lastEvent;
  std::string stopReason;
};

void summariseChannels(const nlohmann::ordered_json& pipeline, ReportSummary& summary) {
  const auto coverage = pipeline.find("channelCoverage");
  if (coverage == pipeline.end() || !coverage->is_object()) return;
  const auto catalog = coverage->find("catalog");
  if (catalog != coverage->end() && catalog->is_object()) summary.channels = catalog->size();
  const auto traffic = coverage->find("traffic");
  if (traffic != coverage->end() && traffic->is_object()) summary.boundaryKeys = traffic->size();
  const auto calls = coverage->find("boundaryCalls");
  if (calls != coverage->end() && calls->is_number_unsigned()) summary.boundaryCalls = calls->get<std::uint64_t>();
  const auto hooks = coverage->find("messengerHooks");
  if (hooks == coverage->end() || !hooks->is_object()) return;
  for (const auto& hook : *hooks) {
    const auto status = hook.is_object() ? hook.find("status") : hook.end();
    ++summary.messengerHooks[status != hook.end() && status->is_string() ? status->get<std::string>() : "?"];
  }
}

std::optional<std::uint64_t> unsignedAt(const nlohmann::ordered_json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number_unsigned() ? std::optional(found->get<std::uint64_t>()) : std::nullopt;
}

void summariseEvidence(const nlohmann::ordered_json& document, ReportSummary& summary) {
  const auto timeline = document.find("timeline");
  if (timeline != document.end() && timeline->is_object()) {
    const auto events = timeline->find("eventsByKind");
    if (events != timeline->end() && events->is_object()) {
      for (const auto& [kind, kept] : events->items()) summary.evidenceByKind[kind] = kept.is_array() ? kept.size() : 0;
    }
    const auto dropped = timeline->find("droppedByKind");
    if (dropped != timeline->end() && dropped->is_object()) {
      for (const auto& count : *dropped) summary.evidenceDropped += count.is_number_unsigned() ? count.get<std::uint64_t>() : 0;
    }
    const auto kinds = timeline->find("uiKinds");
    if (kinds != timeline->end() && kinds->is_object()) summary.uiKinds = kinds->size();
  }
  const auto scanner = document.find("passiveRuntime");
  if (scanner != document.end() && scanner->is_object()) {
    summary.uiScans = unsignedAt(*scanner, "uiScans");
    summary.uiNodesRead = unsignedAt(*scanner, "uiNodesRead");
    summary.assetNamesTagged = unsignedAt(*scanner, "assetNamesTagged");
  }
}

std::optional<ReportSummary> summarise(const std::string& report) {
  const std::optional<nlohmann::ordered_json> document = json::parseStrict(report);
  if (!document || !document->is_object()) return std::nullopt;
  const auto list = [&](const char* key) {
    const auto found = document->find(key);
    return found != document->end() && found->is_array() ? *found : nlohmann::ordered_json::array();
  };
  const auto eventName = [](const nlohmann::ordered_json& event) {
    return event.is_object() && event.contains("event") && event["event"].is_string() ? event["event"].get<std::string>()
                                                                                        : std::string("?");
  };
  ReportSummary summary;
  summary.keys = document->size();
  summary.samples = list("samples").size();
  const nlohmann::ordered_json events = list("events");
  summary.events = events.size();
  if (!events.empty()) {
    summary.firstEvent = eventName(events.front());
    summary.lastEvent = eventName(events.back());
  }
  const auto reason = document->find("stopReason");
  summary.stopReason = reason != document->end() && reason->is_string() ? reason->get<std::string>() : "?";
  const auto pipeline = document->find("pipeline");
  if (pipeline != document->end() && pipeline->is_object()) {
    const auto frames = pipeline->find("framesEnqueued");
    if (frames != pipeline->end() && frames->is_number_unsigned()) summary.framesCounted = frames->get<std::uint64_t>();
    const auto samples = pipeline->find("frameSamples");
    if (samples != pipeline->end() && samples->is_array()) summary.frameSamples = samples->size();
    summariseChannels(*pipeline, summary);
  }
  summariseEvidence(*document, summary);
  return summary;
}

void printSummary(const ReportSummary& summary) {
  std::cout << "Summary: " << summary.samples << " samples, " << summary.events << " events";
  if (summary.events > 0) std::cout << " (\"" << summary.firstEvent << "\" to \"" << summary.lastEvent << "\")";
  std::cout << ", stop reason \"" << summary.stopReason << "\", " << summary.keys << " keys";
  if (summary.keys != kReportKeys) std::cout << " (expected " << kReportKeys << ")";
  std::cout << ", " << (summary.framesCounted ? std::to_string(*summary.framesCounted) : "?") << " frames counted, "
            << (summary.frameSamples ? std::to_string(*summary.frameSamples) : "?") << " frame samples\n";
  const auto count = [](const auto& value) { return value ? std::to_string(*value) : std::string("?"); };
  std::cout << "Channels: " << count(summary.channels) << " catalogued, " << count(summary.boundaryKeys)
            << " boundary keys, " << count(summary.boundaryCalls) << " boundary calls; messenger operations:";
  if (summary.messengerHooks.empty()) std::cout << " none";
  for (auto hook = summary.messengerHooks.begin(); hook != summary.messengerHooks.end(); ++hook) {
    std::cout << (hook == summary.messengerHooks.begin() ? " " : ", ") << hook->second << " \"" << hook->first << '"';
  }
  std::cout << '\n';
  std::size_t evidence = 0;
  for (const auto& [kind, kept] : summary.evidenceByKind) evidence += kept;
  std::cout << "Timeline: " << evidence << " evidence events";
  for (auto kind = summary.evidenceByKind.begin(); kind != summary.evidenceByKind.end(); ++kind) {
    std::cout << (kind == summary.evidenceByKind.begin() ? " (" : ", ") << kind->first << ' ' << kind->second;
  }
  if (!summary.evidenceByKind.empty()) std::cout << ')';
  std::cout << ", " << summary.evidenceDropped << " dropped, " << count(summary.uiKinds)
            << " warning-view kinds; scanner: " << count(summary.uiScans) << " warning views read, "
            << count(summary.uiNodesRead) << " nodes, " << count(summary.assetNamesTagged) << " asset names tagged\n";
}

bool saveReport(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  return static_cast<bool>(file.flush());
}

// A delivered report, told, saved when asked and summarised; the exit status of the drive.
int concludeDelivered(const std::string& reportId, const std::string& body, const DriveOptions& options) {
  std::cout << "Report: " << reportId << ", " << body.size() << " bytes\n";
  if (!options.saveReport.empty()) {
    if (!saveReport(options.saveReport, body)) {
      std::cerr << "orrindel drive: cannot write the report to " << options.saveReport << '\n';
      return kCannotRun;
    }
    std::cout << "Saved: " << options.saveReport << '\n';
  }
  const std::optional<ReportSummary> summary = summarise(body);
  if (!summary) {
    std::cout << "Summary: the report is not a JSON object\n";
    return kDriveWentWrong;
  }
  printSummary(*summary);
  return kDelivered;
}

// Every delivered report, in the order of delivery, as "<n>-<report id>.json" in the directory.
bool saveAllReports(const std::vector<std::pair<std::string, std::string>>& reports, const DriveOptions& options) {
  if (options.saveReportsDirectory.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(options.saveReportsDirectory, error);
  for (std::size_t index = 0; index < reports.size() && !error; ++index) {
    const auto& [reportId, body] = reports[index];
    // The identifier came over the network: only a plain UUID names a file.
    const bool plainId = !reportId.empty() && reportId.size() <= 36 && std::ranges::all_of(reportId, [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-';
    });
    const std::string name = std::to_string(index + 1) + (plainId ? "-" + reportId : "") + ".json";
    if (!saveReport((std::filesystem::path(options.saveReportsDirectory) / name).string(), body)) {
      error = std::make_error_code(std::errc::io_error);
    }
  }
  if (error) {
    std::cerr << "orrindel drive: cannot write the reports to " << options.saveReportsDirectory << '\n';
    return false;
  }
  std::cout << "Saved: " << reports.size() << " reports to " << options.saveReportsDirectory << '\n';
  return true;
}

int concludeEmbedded(const EmbeddedReceiver& embedded, const std::string& status, const DriveOptions& options) {
  const std::vector<receiver::ReceivedUpload> uploads = embedded.uploads();
  std::vector<std::pair<std::string, std::string>> delivered;
  for (const receiver::ReceivedUpload& upload : uploads) delivered.emplace_back(upload.reportId, upload.body);
  if (!saveAllReports(delivered, options)) return kCannotRun;
  if (status != cycle::kDeliveredStatus || uploads.empty()) {
    std::cout << "Report: not delivered (" << uploads.size() << " uploads received)\n";
    return kNotDelivered;
  }
  return concludeDelivered(uploads.back().reportId, uploads.back().body, options);
}

// The report as the relay forwarded it: the last one the receiver accepted.
int concludeRelayed(const receiver::ReportRelay& relay, const std::string& status, const DriveOptions& options) {
  const std::vector<receiver::RelayedReport> reports = relay.reports();
  std::vector<std::pair<std::string, std::string>> delivered;
  for (const receiver::RelayedReport& report : reports) {
    if (report.status >= 200 && report.status < 300) delivered.emplace_back(report.reportId, report.body);
  }
  if (!saveAllReports(delivered, options)) return kCannotRun;
  const auto accepted = std::ranges::find_if(reports.rbegin(), reports.rend(), [](const receiver::RelayedReport& report) {
    return report.status >= 200 && report.status < 300;
  });
  if (status != cycle::kDeliveredStatus || accepted == reports.rend()) {
    std::cout << "Report: not delivered to " << options.receiverUrl << " (" << reports.size() << " answered)\n";
    return kNotDelivered;
  }
  return concludeDelivered(accepted->reportId, accepted->body, options);
}

// How the drive went, from what the host told and how it ended.
int conclude(const host::DriveTranscript& transcript, const host::HostExit& exit, const DriveOptions& options,
             const EmbeddedReceiver* embedded, const receiver::ReportRelay* relay) {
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
  const std::optional<host::ShownAlert>& menu = transcript.lastAlert();
  const std::optional<std::string> status =
      menu ? cycle::statusInMenuMessage(menu->message, settings::kReportServerHost) : std::nullopt;
  if (!status) {
    std::cout << "The drive went wrong: the menu's message did not show an upload status\n";
    return kDriveWentWrong;
  }
  std::cout << "Status: " << *status << '\n';
  if (embedded != nullptr) return concludeEmbedded(*embedded, *status, options);
  if (relay != nullptr) return concludeRelayed(*relay, *status, options);
  std::cout << "Report: at " << options.receiverUrl << " (its identifier and size are the receiver's)\n";
  return *status == cycle::kDeliveredStatus ? kDelivered : kNotDelivered;
}

// The drive to run: the file (the shipped one for the minutes unless a script is given), with what
// the options change in it. Throws host::InvalidDrive or std::invalid_argument.
host::Drive plannedDrive(const DriveOptions& options) {
  const std::filesystem::path file =
      options.script.empty() ? host::shippedDriveFor(options.minutes) : std::filesystem::path(options.script);
  host::Drive drive;
  try {
    drive = host::loadDrive(file);
  } catch (const host::InvalidDrive& error) {
    throw host::InvalidDrive(file.string() + " is not a drive: " + error.what());
  }
  if (options.stopAfterSeconds > 0) drive = cycle::stoppedEarly(drive, options.stopAfterSeconds);
  if (options.realtime) drive.clock = host::DriveClock::Real;
  // What the options made of the file must still be a drive (a sleep has no place on the real clock).
  return host::parseDrive(host::writeDrive(drive));
}

// "drives/2-minutes.json: a 2-minute measurement, stopped after 30 s".
std::string driveDescription(const DriveOptions& options, const host::Drive& drive) {
  std::string text = options.script.empty() ? host::shippedDriveFor(options.minutes).string() : options.script;
  const std::optional<cycle::Measurement> measurement = cycle::measurementIn(drive);
  if (!measurement) return text + ", which starts no measurement";
  text += ": a " + std::to_string(measurement->minutes) + "-minute measurement";
  if (options.stopAfterSeconds > 0) {
    std::ostringstream seconds;
    seconds << options.stopAfterSeconds;
    text += ", stopped after " + seconds.str() + " s";
  }
  return text;
}

int runDrive(const DriveOptions& options) {
  const host::Drive drive = plannedDrive(options);

  host::PrivateDirectory directory;
  std::unique_ptr<EmbeddedReceiver> embedded;
  std::unique_ptr<receiver::ReportRelay> relay;
  Destination destination{options.receiverUrl, options.caFile, options.codeFile};
  if (options.receiverUrl.empty()) {
    embedded = std::make_unique<EmbeddedReceiver>();
    destination = embedded->destination();
  } else if (!options.saveReport.empty() || !options.saveReportsDirectory.empty()) {
    // Only a relay in between sees the report as the receiver gets it.
    relay = std::make_unique<receiver::ReportRelay>(options.receiverUrl, options.caFile);
    destination = {relay->endpoint(), relay->caFile().string(), options.codeFile};
  }

  const std::filesystem::path driveFile = directory.path() / "drive.json";
  host::writePrivateFile(driveFile, host::writeDrive(drive));

  std::filesystem::path runner = host::builtRunnerExecutable();
  if (options.bundleId != settings::kTargetBundleIdentifier) {
    runner = host::copyRunnerBundle(runner, directory.path(), options.bundleId);
  }

  std::cout << "orrindel drive: " << driveDescription(options, drive) << ", on the "
            << (drive.clock == host::DriveClock::Real ? "real" : "virtual") << " clock in " << options.bundleId
            << "; reports go to " << (embedded ? "the embedded receiver at " : "") << options.receiverUrl
            << (embedded ? destination.endpoint : "") << (relay ? " through a relay at " + destination.endpoint : "")
            << '\n'
            << std::flush;

  host::HostProcess hostProcess({runner, {driveFile.string()}, probeEnvironment(destination)});
  host::DriveTranscript transcript;
  while (const std::optional<std::string> line = hostProcess.readLine()) {
    const std::optional<nlohmann::ordered_json> parsed = host::parseHostLine(*line);
    if (!parsed) continue;
    if (const std::optional<std::string> told = transcript.take(*parsed)) std::cout << *told << '\n' << std::flush;
  }
  return conclude(transcript, hostProcess.wait(), options, embedded.get(), relay.get());
}

int runDriveReportingErrors(const DriveOptions& options) {
  try {
    return runDrive(options);
  } catch (const std::exception& error) {
    std::cerr << "orrindel drive: " << error.what() << '\n';
    return kCannotRun;
  }
}

}  // namespace

Command installDriveCommand(CLI::App& app) {
  auto options = std::make_shared<DriveOptions>();
  CLI::App* drive = app.add_subcommand(
      "drive", "Drive the simulated Halvora with the probe injected: start a measurement from its menu, wait for the "
               "upload and summarise the report");
  CLI::Option* minutes =
      drive->add_option("--minutes", options->minutes, "Length of the measurement: runs the shipped drive of that length")
          ->check(CLI::IsMember({2, 15, 30, 60}))
          ->capture_default_str();
  drive->add_option("--script", options->script, "Run this drive file instead of a shipped one (see README.md)")
      ->check(CLI::ExistingFile)
      ->excludes(minutes)
      ->type_name("FILE");
  drive->add_flag("--realtime", options->realtime, "Run on the real clock (a 2-minute drive then takes 2 minutes)");
  drive->add_option("--stop-after", options->stopAfterSeconds,
                    "Choose \"Dừng và gửi ngay\" this many seconds after the start, before the deadline; the drive's "
                    "later steps are left out")
      ->check(CLI::PositiveNumber)
      ->type_name("SECONDS");
  drive->add_option("--save-report", options->saveReport,
                    "Write the report, byte for byte as the receiver received it, to FILE")
      ->type_name("FILE");
  drive->add_option("--save-reports", options->saveReportsDirectory,
                    "Write every report delivered during the drive, byte for byte, to DIR as <n>-<report id>.json")
      ->type_name("DIR");
  drive->add_option("--bundle-id", options->bundleId,
                    "Run the host under this bundle identifier; the probe only works in its target")
      ->check(checkBundleIdentifier)
      ->type_name("ID")
      ->capture_default_str();
  CLI::Option* receiverUrl =
      drive->add_option("--receiver", options->receiverUrl, "Send the report to this endpoint instead (https)")
          ->check([](const std::string& url) { return net::isHttpsUrl(url) ? std::string() : "not an https URL"; })
          ->type_name("URL");
  CLI::Option* caFile =
      drive->add_option("--ca-file", options->caFile, "A PEM CA file that the receiver's certificate chains to")
          ->check(CLI::ExistingFile)
          ->type_name("PEM");
  CLI::Option* codeFile =
      drive->add_option("--code-file", options->codeFile, "A file holding the receiver's upload code (kept off the command line)")
          ->check(CLI::ExistingFile)
          ->type_name("PATH");
  receiverUrl->needs(codeFile);
  caFile->needs(receiverUrl);
  codeFile->needs(receiverUrl);
  drive->footer(kExitCodes);
  return Command{drive, [options] { return runDriveReportingErrors(*options); }};
}

}  // namespace orn::tools
