// Every bad input to the orrindel command: refused with exit status 2 and a message that names the
// problem, before a drive runs (nothing printed on standard output, no request to any receiver).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "launch/private_directory.h"
#include "receiver/loopback_receiver.h"
#include "receiver/upload_verification.h"
#include "support/child_process.h"
#include "support/closed_port.h"

namespace {

using orn::support::ProgramResult;

constexpr int kUsageError = 2;

// The files and receivers that the bad command lines point at.
struct Targets {
  Targets() {
    const auto write = [this](const char* name, const std::string& contents) {
      const auto path = folder.path() / name;
      orn::host::writePrivateFile(path, contents);
      return path.string();
    };
    goodCode = write("good-code", code + "\n");
    shortCode = write("short-code", std::string(23, 'c'));
    longCode = write("long-code", std::string(97, 'c'));
    codeWithPlus = write("code-with-plus", std::string(31, 'c') + "+");
    hugeCode = write("huge-code", std::string(4097, 'c'));
    notJson = write("not-json.json", "{\"format\": ");
    badModelField = write("bad-model-field.json", R"({"format": "orrindel-drive/1", "steps": [
      {"at": 0, "host": "channel-send", "channel": "halvora/warning_events",
       "payload": {"$model": "Runner.CameraWarning", "fields": {"distance": "near"}}}]})");
    notACa = write("not-a-ca.pem", "no certificate here\n");
    report = write("report.json", R"({"session": "5B0E7C1D-9F3A-4B6E-8D2C-7A1F0E9B3C4D", "padding": ")" +
                                      std::string(100, 'r') + "\"}");
    readOnlyFile = write("read-only.json", "{}");
    ::chmod(readOnlyFile.c_str(), S_IRUSR);
    // The system lets its administrator write any file but those the kernel keeps read-only.
    if (::geteuid() == 0) readOnlyFile = "/sys/kernel/notes";
  }

  std::string in(const char* name) const { return (folder.path() / name).string(); }
  std::string closedUrl() const {
    return "https://127.0.0.1:" + std::to_string(closed.port()) + "/halvora-probe/api/v1/reports";
  }
  std::vector<std::string> receiverWith(const std::string& codeFile, const std::string& caFile) const {
    return {"--receiver", receiver.receiver().endpoint(), "--ca-file", caFile, "--code-file", codeFile};
  }

  orn::host::PrivateDirectory folder;
  std::string code = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver{code};
  orn::receiver::LoopbackReceiver stranger{orn::receiver::freshUploadCode()};
  orn::support::ClosedPort closed;
  std::string goodCode, shortCode, longCode, codeWithPlus, hugeCode, notJson, badModelField, notACa, report, readOnlyFile;
};

struct BadInput {
  const char* name;
  std::function<std::vector<std::string>(const Targets&)> arguments;
  const char* complaint;  // part of the message on standard error
};

void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class CommandLineTest : public ::testing::TestWithParam<BadInput> {
 protected:
  Targets targets_;
};

TEST_P(CommandLineTest, IsRefusedWithStatusTwoAndSaysWhy) {
  std::vector<std::string> arguments{ORRINDEL_TOOL};
  arguments = arguments + GetParam().arguments(targets_);

  const ProgramResult result = orn::support::runProgram(arguments);

  EXPECT_EQ(result.exitCode, kUsageError) << result.standardError;
  EXPECT_NE(result.standardError.find(GetParam().complaint), std::string::npos) << result.standardError;
  EXPECT_EQ(result.standardOutput, "") << "a drive started";
  EXPECT_EQ(targets_.receiver.receiver().requestCount(), 0u);
  EXPECT_EQ(result.standardError.find(targets_.code), std::string::npos) << "the upload code was printed";
  EXPECT_FALSE(std::filesystem::exists(targets_.in("saved.json")));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CommandLineTest,
    ::testing::Values(
        BadInput{"NoSubcommand", [](const Targets&) { return std::vector<std::string>{}; }, "a subcommand is required"},
        BadInput{"UnknownSubcommand", [](const Targets&) { return std::vector<std::string>{"frob"}; },
                 "unknown subcommand \"frob\" (the subcommands are drive, upload, receive, report, reports)"},
        BadInput{"UnknownFlag", [](const Targets&) { return std::vector<std::string>{"drive", "--fast"}; },
                 "The following argument was not expected: --fast"},
        BadInput{"MissingScript",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--script", s.in("missing.json")}; },
                 "missing.json: No such file or directory"},
        BadInput{"ScriptIsAFolder",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--script", s.folder.path().string()}; },
                 ": Is a directory"},
        BadInput{"ScriptNotJson", [](const Targets& s) { return std::vector<std::string>{"drive", "--script", s.notJson}; },
                 "is not a drive: not JSON: parse error at line 1"},
        BadInput{"ScriptModelFieldOfAnotherType",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--script", s.badModelField}; },
                 "steps[0] (host \"channel-send\"): payload.distance: Runner.CameraWarning's \"distance\" is a double"},
        BadInput{"MinutesNotOffered", [](const Targets&) { return std::vector<std::string>{"drive", "--minutes", "3"}; },
                 "--minutes: 3 not in {2,15,30,60}"},
        BadInput{"StopAfterNotANumber",
                 [](const Targets&) { return std::vector<std::string>{"drive", "--stop-after", "nan"}; },
                 "--stop-after: nan is not a number of seconds greater than 0"},
        BadInput{"StopAfterInfinity",
                 [](const Targets&) { return std::vector<std::string>{"drive", "--stop-after", "inf"}; },
                 "--stop-after: inf is not a number of seconds greater than 0"},
        BadInput{"StopAfterZero", [](const Targets&) { return std::vector<std::string>{"drive", "--stop-after", "0"}; },
                 "--stop-after: 0 is not a number of seconds greater than 0"},
        BadInput{"StopAfterTheEnd",
                 [](const Targets&) { return std::vector<std::string>{"drive", "--stop-after", "120"}; },
                 "a measurement of 2 minutes can only be stopped after more than 0 and fewer than 120 seconds"},
        BadInput{"SaveReportInAMissingFolder",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--save-report", s.in("missing/saved.json")}; },
                 "missing/saved.json: No such file or directory (the folder"},
        BadInput{"SaveReportToAFolder",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--save-report", s.folder.path().string()}; },
                 ": Is a directory"},
        BadInput{"SaveReportToAReadOnlyFile",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--save-report", s.readOnlyFile}; },
                 ": Permission denied"},
        BadInput{"SaveReportsToAFile",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--save-reports", s.notJson}; },
                 "not-json.json: Not a directory"},
        BadInput{"SaveReportsUnderAFile",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--save-reports", s.notJson + "/reports"}; },
                 "Not a directory"},
        BadInput{"BundleIdentifierWithASpace",
                 [](const Targets&) { return std::vector<std::string>{"drive", "--bundle-id", "vn.halvora app"}; },
                 "is not a bundle identifier"},
        BadInput{"ReceiverNotHttps",
                 [](const Targets& s) {
                   return std::vector<std::string>{"drive", "--receiver", "http://127.0.0.1/r", "--code-file", s.goodCode};
                 },
                 "http://127.0.0.1/r is not an https URL"},
        BadInput{"ReceiverWithoutCode",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--receiver", s.receiver.receiver().endpoint()}; },
                 "--receiver requires --code-file"},
        BadInput{"CaFileWithoutReceiver",
                 [](const Targets& s) { return std::vector<std::string>{"drive", "--ca-file", s.receiver.caFile().string()}; },
                 "--ca-file requires --receiver"},
        BadInput{"CodeTooShort",
                 [](const Targets& s) { return std::vector<std::string>{"drive"} + s.receiverWith(s.shortCode, s.receiver.caFile()); },
                 "has 23 bytes, but an upload code is 24 to 96 characters of URL-safe Base64"},
        BadInput{"CodeTooLong",
                 [](const Targets& s) { return std::vector<std::string>{"drive"} + s.receiverWith(s.longCode, s.receiver.caFile()); },
                 "has 97 bytes, but an upload code is 24 to 96 characters"},
        BadInput{"CodeWithAPlus",
                 [](const Targets& s) {
                   return std::vector<std::string>{"drive"} + s.receiverWith(s.codeWithPlus, s.receiver.caFile());
                 },
                 "holds other characters, but an upload code is"},
        BadInput{"CodeFileTooLarge",
                 [](const Targets& s) { return std::vector<std::string>{"drive"} + s.receiverWith(s.hugeCode, s.receiver.caFile()); },
                 "cannot read an upload code from"},
        BadInput{"CaFileWithoutACertificate",
                 [](const Targets& s) { return std::vector<std::string>{"drive"} + s.receiverWith(s.goodCode, s.notACa); },
                 "not-a-ca.pem holds no PEM CA certificate"},
        BadInput{"ReceiverRefusesConnections",
                 [](const Targets& s) {
                   return std::vector<std::string>{"drive", "--receiver", s.closedUrl(), "--code-file", s.goodCode};
                 },
                 "cannot reach the receiver: the connection to 127.0.0.1:"},
        BadInput{"ReceiverCertificateUntrusted",
                 [](const Targets& s) {
                   return std::vector<std::string>{"drive", "--receiver", s.receiver.receiver().endpoint(), "--code-file",
                                                   s.goodCode, "--save-report", s.in("saved.json")};
                 },
                 "; pass the certificate of the CA that issued it with --ca-file (nothing was sent to it)"},
        BadInput{"ReceiverVouchedForByAnotherCa",
                 [](const Targets& s) {
                   return std::vector<std::string>{"drive", "--save-report", s.in("saved.json")} +
                          s.receiverWith(s.goodCode, s.stranger.caFile());
                 },
                 "neither the system's CAs nor"},
        BadInput{"UploadWithoutFile",
                 [](const Targets& s) {
                   return std::vector<std::string>{"upload", "--endpoint", s.receiver.receiver().endpoint(), "--code-file",
                                                   s.goodCode};
                 },
                 "FILE is required"},
        BadInput{"UploadCodeTooShort",
                 [](const Targets& s) {
                   return std::vector<std::string>{"upload", s.report, "--endpoint", s.receiver.receiver().endpoint(),
                                                   "--ca-file", s.receiver.caFile().string(), "--code-file", s.shortCode};
                 },
                 "has 23 bytes, but an upload code is"},
        BadInput{"UploadSessionNotAUuid",
                 [](const Targets& s) {
                   return std::vector<std::string>{"upload", s.report, "--endpoint", s.receiver.receiver().endpoint(),
                                                   "--code-file", s.goodCode, "--session", "today"};
                 },
                 "--session: today is not a UUID"},
        BadInput{"ReportMissing", [](const Targets& s) { return std::vector<std::string>{"report", s.in("d2.json")}; },
                 "d2.json: No such file or directory"},
        BadInput{"ReportIsAFolder",
                 [](const Targets& s) { return std::vector<std::string>{"report", s.folder.path().string()}; },
                 ": Is a directory"},
        BadInput{"CompareWithAMissingReport",
                 [](const Targets& s) { return std::vector<std::string>{"report", "--compare", s.report, s.in("gone.json")}; },
                 "gone.json: No such file or directory"},
        BadInput{"ReportDataFolderMissing",
                 [](const Targets& s) {
                   return std::vector<std::string>{"report", "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d", "--data", s.in("no-data")};
                 },
                 "no-data: No such file or directory"},
        BadInput{"ReportIdentifierNotAUuid",
                 [](const Targets& s) { return std::vector<std::string>{"report", "today", "--data", s.folder.path().string()}; },
                 "a report identifier is a UUID"},
        BadInput{"ReportDatabaseNotPostgres",
                 [](const Targets&) { return std::vector<std::string>{"report", "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d", "--database", "mysql://db/r"}; },
                 "--database: mysql://db/r is not a postgresql:// connection URL"},
        BadInput{"ReportsWithoutAStore", [](const Targets&) { return std::vector<std::string>{"reports"}; },
                 "--data or --database is required"},
        BadInput{"ReportsDataFolderMissing",
                 [](const Targets& s) { return std::vector<std::string>{"reports", "--data", s.in("no-data")}; },
                 "no-data: No such file or directory"},
        BadInput{"ReportsSinceNotATime",
                 [](const Targets& s) {
                   return std::vector<std::string>{"reports", "--data", s.folder.path().string(), "--since", "yesterday"};
                 },
                 "yesterday is not a time"}),
    [](const ::testing::TestParamInfo<BadInput>& input) { return std::string(input.param.name); });

// Help is not an error.
TEST(CommandLineHelpTest, EachSubcommandListsItsExitStatusesAndExitsZero) {
  for (const char* subcommand : {"drive", "upload", "report", "reports"}) {
    const ProgramResult result = orn::support::runProgram({ORRINDEL_TOOL, subcommand, "--help"});

    EXPECT_EQ(result.exitCode, 0) << subcommand;
    EXPECT_NE(result.standardOutput.find("Exit status:\n  0"), std::string::npos) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("  2  "), std::string::npos) << result.standardOutput;
  }
}

// The version needs no subcommand: the project's, with the commit's time and hash in a checkout.
TEST(CommandLineHelpTest, VersionIsTheProjectsWithTheCommitBuilt) {
  const ProgramResult result = orn::support::runProgram({ORRINDEL_TOOL, "--version"});

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::regex_match(result.standardOutput, std::regex(R"(orrindel 0\.1\.8(\+git[0-9]{14}\.[0-9a-f]{7,})?\n)")))
      << result.standardOutput;
}

}  // namespace
