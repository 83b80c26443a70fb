// orrindel receive as its users run it: refusals of bad input, a drive delivered to it and kept
// across a restart, and a stop on SIGTERM that still answers and keeps a report in progress.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launch/private_directory.h"
#include "orrindel/option_checks.h"
#include "platform/crypto/sha256.h"
#include "receiver/report_store.h"
#include "receiver/upload_verification.h"
#include "support/child_process.h"
#include "support/closed_port.h"
#include "support/postgres_server.h"
#include "support/raw_https.h"
#include "support/running_program.h"
#include "support/silent_port.h"

namespace receive_command_test {
namespace {

using orn::support::ProgramResult;
using orn::support::RunningProgram;

constexpr int kUsageError = 2;
constexpr int kCannotServe = 3;
constexpr int kEndedBySigterm = 128 + SIGTERM;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

class ReceiveCommandTest : public ::testing::Test {
 protected:
  ReceiveCommandTest() {
    orn::host::writePrivateFile(codesFile(), "# testers\n" + code_ + "\n\n");
    orn::host::writePrivateFile(codesFileForDrive(), code_ + "\n");
  }

  std::filesystem::path codesFile() const { return folder_.path() / "codes"; }
  // The probe reads one code a file: the tester's file holds just the code.
  std::filesystem::path codesFileForDrive() const { return folder_.path() / "code"; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  const std::filesystem::path& dataFolder() const { return dataFolder_; }
  void useDataFolder(std::filesystem::path folder) { dataFolder_ = std::move(folder); }
  std::filesystem::path file(const std::string& name, const std::string& contents) const {
    const auto path = folder_.path() / name;
    orn::host::writePrivateFile(path, contents);
    return path;
  }

  // Where the receiver keeps reports: the data folder, and the database when there is one.
  void useDatabase(std::string url) { database_ = std::move(url); }
  const std::string& database() const { return database_; }
  std::vector<std::string> storeFlags() const {
    std::vector<std::string> flags{"--data", dataFolder().string()};
    if (!database_.empty()) flags.insert(flags.end(), {"--database", database_});
    return flags;
  }

  std::vector<std::string> receive(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> arguments{ORRINDEL_TOOL, "receive"};
    const std::vector<std::string> store = storeFlags();
    arguments.insert(arguments.end(), store.begin(), store.end());
    arguments.insert(arguments.end(), {"--codes", codesFile().string(), "--listen", "127.0.0.1:0"});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  // A receiver started, with what its first lines say: the endpoint and the CA file.
  struct Started {
    std::unique_ptr<RunningProgram> program;
    std::string endpoint;
    int port = 0;
    std::string caFile;
    std::string tlsLine;
  };
  Started start(const std::vector<std::string>& extra = {}) const {
    Started started;
    started.program = std::make_unique<RunningProgram>(receive(extra));
    for (int i = 0; i < 4; ++i) {
      const std::optional<std::string> line = started.program->readLine();
      if (!line) break;
      std::smatch found;
      if (std::regex_match(*line, found, std::regex(R"(Receiving reports at (https://127\.0\.0\.1:(\d+)/\S+))"))) {
        started.endpoint = found[1];
        started.port = std::stoi(found[2]);
      } else if (std::regex_match(*line, found, std::regex(R"(TLS: .*--ca-file (.+))"))) {
        started.caFile = found[1];
        started.tlsLine = *line;
      }
    }
    EXPECT_FALSE(started.endpoint.empty()) << "the receiver did not say where it listens";
    EXPECT_FALSE(started.caFile.empty()) << "the receiver did not name its CA file";
    return started;
  }

  void expectNoCode(const std::string& text) const { EXPECT_EQ(text.find(code_), std::string::npos) << "a code was printed"; }

  std::unique_ptr<orn::receiver::ReportStore> storeForReading() const {
    return orn::receiver::openReportStore({dataFolder(), database_}, orn::receiver::StoreAccess::ReadOnly);
  }

  const std::string& code() const { return code_; }

 private:
  orn::host::PrivateDirectory folder_;
  std::filesystem::path dataFolder_ = folder_.path() / "data";
  std::string code_ = orn::receiver::freshUploadCode();
  std::string database_;
};

// Sends one report straight to a receiver; the status it answered, 0 when it did not answer.
int postReport(int port, const std::string& caFile, const std::string& code, const std::string& reportId,
               const std::string& body) {
  orn::support::RawHttpsConnection connection(port, caFile);
  connection.send("POST /halvora-probe/api/v1/reports HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "X-Probe-Code: " + code + "\r\nX-Report-ID: " + reportId + "\r\nX-Report-SHA256: " +
                  orn::crypto::sha256Hex(body) + "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
  return orn::support::statusOf(connection.receiveAll());
}

// A report body of a few hundred bytes, told apart by `fill`.
std::string smallReport(char fill) { return R"({"padding":")" + std::string(200, fill) + "\"}"; }

// `arguments` run without the rights to pass over a folder's permissions: as root, the
// capabilities that do so are dropped for the program (and cannot come back).
std::vector<std::string> withoutOverridingPermissions(const std::vector<std::string>& arguments) {
  if (::geteuid() != 0) return arguments;
  std::vector<std::string> wrapped{"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                   "--bounding-set=-dac_override,-dac_read_search", "--"};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  return wrapped;
}

// The same receiver over each store: SQLite in the data folder, or a database on a PostgreSQL
// server that the suite starts on loopback.
enum class Store { Sqlite, Postgres };

class ReceiveCommandStoreTest : public ReceiveCommandTest, public ::testing::WithParamInterface<Store> {
 protected:
  static void TearDownTestSuite() { postgres_.reset(); }
  void SetUp() override {
    if (GetParam() != Store::Postgres) return;
    if (!postgres_) postgres_ = std::make_unique<orn::support::PostgresServer>();
    useDatabase(postgres_->freshDatabaseUrl());
  }

 private:
  static inline std::unique_ptr<orn::support::PostgresServer> postgres_;
};

TEST_F(ReceiveCommandTest, RefusesEveryInputItCannotServeInOneLine) {
  const orn::support::ClosedPort closed;
  const orn::support::SilentPort silent;
  const std::string secretLine = "not+a/code=" + std::string(20, 's');
  const auto badCodes = file("bad-codes", code() + "\n" + secretLine + "\n");
  const auto noCodes = file("no-codes", "# none yet\n\n");
  const auto notPem = file("not.pem", "no certificate here\n");
  const auto aFile = file("a-file", "");
  const std::string closedDatabase =
      "postgresql://reports:s3cretword@127.0.0.1:" + std::to_string(closed.port()) + "/reports";
  // A server that takes the connection and never answers: given up after the URL's timeout.
  const std::string silentDatabase =
      "postgresql://reports:s3cretword@127.0.0.1:" + std::to_string(silent.port()) + "/reports?connect_timeout=1";
  const auto linkedStore = folder() / "linked-store";
  std::filesystem::create_directory(linkedStore);
  std::filesystem::create_symlink(aFile, orn::receiver::sqliteDatabaseFile(linkedStore));
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string says;
  } cases[] = {
      {{ORRINDEL_TOOL, "receive", "--codes", codesFile().string()}, kUsageError, "--data is required"},
      {{ORRINDEL_TOOL, "receive", "--data", dataFolder().string()}, kUsageError, "--codes is required"},
      {{ORRINDEL_TOOL, "receive", "--data", dataFolder().string(), "--codes", badCodes.string()}, kUsageError,
       "line 2 of"},
      {{ORRINDEL_TOOL, "receive", "--data", dataFolder().string(), "--codes", noCodes.string()}, kUsageError,
       "holds no upload code"},
      {receive({"--listen", "8443"}), kUsageError, "HOST:PORT"},
      {receive({"--listen", "127.0.0.1:65536"}), kUsageError, "HOST:PORT"},
      {receive({"--cert", notPem.string()}), kUsageError, "--key"},
      {receive({"--cert", notPem.string(), "--key", notPem.string()}), kUsageError, "certificate or key"},
      {receive({"--database", "mysql://reports:s3cretword@db/reports"}), kUsageError, "postgresql://"},
      {receive({"--reports-per-minute", "0"}), kUsageError, "--reports-per-minute"},
      {receive({"--max-store-size", "lots"}), kUsageError, "--max-store-size"},
      {{ORRINDEL_TOOL, "receive", "--data", aFile.string(), "--codes", codesFile().string()}, kUsageError,
       "not a folder"},
      {receive({"--database", closedDatabase}), kCannotServe, "cannot connect"},
      {receive({"--database", silentDatabase}), kCannotServe, "timeout expired"},
      {{ORRINDEL_TOOL, "receive", "--data", linkedStore.string(), "--codes", codesFile().string()}, kCannotServe,
       "is a symbolic link"},
      {{ORRINDEL_TOOL, "receive", "--data", dataFolder().string(), "--codes", codesFile().string(), "--listen",
        "127.0.0.1:" + std::to_string(closed.port())},
       kCannotServe, ": address already in use"},
      // An address of no interface here: the system's reason, not only that it failed.
      {{ORRINDEL_TOOL, "receive", "--data", dataFolder().string(), "--codes", codesFile().string(), "--listen",
        "192.0.2.1:8443"},
       kCannotServe, "cannot listen on 192.0.2.1 port 8443: Cannot assign requested address"},
      {{ORRINDEL_TOOL, "receive", "--data", dataFolder().string(), "--codes", folder().string()}, kUsageError,
       "--codes: " + folder().string() + ": Is a directory"},
      {{ORRINDEL_TOOL, "receive", "--data", dataFolder().string(), "--codes", (folder() / "missing").string()},
       kUsageError, "missing: No such file or directory"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.says);
    const ProgramResult result = orn::support::runProgram(bad.arguments);

    EXPECT_EQ(result.exitCode, bad.exitCode) << result.standardError;
    EXPECT_NE(result.standardError.find(bad.says), std::string::npos) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
    for (const std::string& secret : {code(), secretLine, std::string("s3cretword")}) {
      EXPECT_EQ(result.standardError.find(secret), std::string::npos) << "a secret was printed";
    }
  }
}

// The whole path: the probe in a drive delivers to the receiver, which keeps the report; stopped
// and started again, it still has it, and answers it sent again with the same receipt.
TEST_P(ReceiveCommandStoreTest, KeepsADrivesReportAcrossARestartAndAcknowledgesItAgain) {
  const auto saved = folder() / "report.json";
  std::string firstLog;
  {
    Started receiver = start();
    EXPECT_NE(receiver.tlsLine.find("(made now)"), std::string::npos) << receiver.tlsLine;
    const ProgramResult drive = orn::support::runProgram(
        {ORRINDEL_TOOL, "drive", "--receiver", receiver.endpoint, "--code-file", codesFileForDrive().string(),
         "--ca-file", receiver.caFile, "--save-report", saved.string()});
    EXPECT_EQ(drive.exitCode, 0) << drive.standardOutput << drive.standardError;
    receiver.program->signal(SIGTERM);
    const RunningProgram::Ending ending = receiver.program->wait();
    EXPECT_EQ(ending.exitCode, kEndedBySigterm);
    firstLog = ending.standardError;
  }
  const std::string report = readFile(saved);
  ASSERT_GE(report.size(), 64u);
  const std::smatch id = [&] {
    std::smatch found;
    std::regex_search(firstLog, found, std::regex(R"( ([0-9a-f-]{36}) (\d+) bytes: 201 stored)"));
    return found;
  }();
  ASSERT_FALSE(id.empty()) << firstLog;
  EXPECT_EQ(std::stoul(id[2]), report.size());

  Started again = start();
  EXPECT_EQ(again.tlsLine.find("(made now)"), std::string::npos) << "the kept certificate was made anew";
  const ProgramResult resend =
      orn::support::runProgram({ORRINDEL_TOOL, "upload", saved.string(), "--endpoint", again.endpoint, "--ca-file",
                                again.caFile, "--code-file", codesFileForDrive().string()});
  again.program->signal(SIGTERM);
  const RunningProgram::Ending ending = again.program->wait();

  EXPECT_EQ(resend.exitCode, 0) << resend.standardOutput;
  EXPECT_NE(resend.standardOutput.find("HTTP status: 201"), std::string::npos) << resend.standardOutput;
  EXPECT_NE(ending.standardError.find(std::string(id[1]) + " " + std::string(id[2]) + " bytes: 201 already stored"),
            std::string::npos)
      << ending.standardError;
  expectNoCode(firstLog + ending.standardError);
  const auto store = storeForReading();
  const auto kept = store->read(std::string(id[1]));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->body == report);
  EXPECT_EQ(kept->sha256, orn::crypto::sha256Hex(report));
  EXPECT_EQ(store->bytesKept(), report.size()) << "kept twice";

  // orrindel report finds it by its identifier in the receiver's store.
  const auto reportCommand = [this](const std::string& reportId) {
    std::vector<std::string> arguments{ORRINDEL_TOOL, "report", reportId};
    const std::vector<std::string> flags = storeFlags();
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    return orn::support::runProgram(arguments);
  };
  const ProgramResult shown = reportCommand(id[1]);
  EXPECT_EQ(shown.exitCode, 0) << shown.standardOutput << shown.standardError;
  const ProgramResult fromFile = orn::support::runProgram({ORRINDEL_TOOL, "report", saved.string()});
  EXPECT_EQ(shown.standardOutput, fromFile.standardOutput);
  const ProgramResult unknown = reportCommand("00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.standardError.find("no report 00000000-0000-4000-8000-000000000000"), std::string::npos)
      << unknown.standardError;
  // The summary shows the session in upper case: an identifier is taken in either case.
  std::string upperCase = id[1];
  std::ranges::transform(upperCase, upperCase.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_EQ(reportCommand(upperCase).standardOutput, fromFile.standardOutput);
  if (!database().empty()) {
    const ProgramResult databaseOnly = orn::support::runProgram({ORRINDEL_TOOL, "report", id[1], "--database", database()});
    EXPECT_EQ(databaseOnly.standardOutput, fromFile.standardOutput) << databaseOnly.standardError;
  }

  // orrindel reports lists it, with what the report says of itself.
  const auto reportsCommand = [this](const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{ORRINDEL_TOOL, "reports"};
    const std::vector<std::string> flags = storeFlags();
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return orn::support::runProgram(arguments);
  };
  const ProgramResult listed = reportsCommand({"--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.standardError;
  const auto list = nlohmann::json::parse(listed.standardOutput);
  ASSERT_EQ(list.size(), 1u) << listed.standardOutput;
  EXPECT_EQ(list[0]["reportId"], std::string(id[1]));
  EXPECT_EQ(list[0]["bytes"], report.size());
  EXPECT_EQ(list[0]["sha256"], orn::crypto::sha256Hex(report));
  const auto body = nlohmann::json::parse(report);
  EXPECT_EQ(list[0]["appVersion"], body["appVersion"]);
  EXPECT_EQ(list[0]["hardwareModel"], body["hardwareModel"]);
  EXPECT_EQ(list[0]["stopReason"], body["stopReason"]);
  EXPECT_EQ(list[0]["plannedSeconds"], body["limits"]["durationSeconds"]);
  EXPECT_EQ(list[0]["drops"]["exportTruncated"], false);
  const ProgramResult table = reportsCommand({});
  EXPECT_EQ(table.exitCode, 0) << table.standardError;
  EXPECT_NE(table.standardOutput.find("1 report in the "), std::string::npos) << table.standardOutput;
  EXPECT_NE(table.standardOutput.find(std::string(id[1])), std::string::npos) << table.standardOutput;
  const ProgramResult later = reportsCommand({"--since", "2999-01-01", "--json"});
  EXPECT_EQ(later.exitCode, 0) << later.standardError;
  EXPECT_EQ(nlohmann::json::parse(later.standardOutput), nlohmann::json::array());
}

INSTANTIATE_TEST_SUITE_P(Stores, ReceiveCommandStoreTest, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const ::testing::TestParamInfo<Store>& store) {
                           return store.param == Store::Sqlite ? "Sqlite" : "Postgres";
                         });

// SIGTERM arrives while a report's body is still on its way: the server takes no new connection
// but answers this one, and the report it answered 201 for is in the store.
TEST_F(ReceiveCommandTest, ASigtermAnswersAndKeepsTheReportInProgressBeforeItEnds) {
  Started receiver = start();
  const std::string body = std::string(R"({"padding":")") + std::string(200'000, 'z') + "\"}";
  const std::string id = "7a1f0e9b-3c4d-4b0e-8c1d-9f3a4b6e8d2c";
  orn::support::RawHttpsConnection connection(receiver.port, receiver.caFile);
  connection.send("POST /halvora-probe/api/v1/reports HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "X-Probe-Code: " + code() + "\r\nX-Report-ID: " + id + "\r\nX-Report-SHA256: " +
                  orn::crypto::sha256Hex(body) + "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nExpect: 100-continue\r\n\r\n");
  ASSERT_EQ(orn::support::statusOf(connection.receiveThrough("\r\n\r\n")), 100) << "the request was not taken";
  connection.send(body.substr(0, body.size() / 2));

  receiver.program->signal(SIGTERM);
  ASSERT_TRUE(receiver.program->waitForError("taking no more connections"));
  connection.send(body.substr(body.size() / 2));
  const std::string answer = connection.receiveAll();
  const RunningProgram::Ending ending = receiver.program->wait();

  EXPECT_EQ(orn::support::statusOf(answer), 201) << answer;
  EXPECT_EQ(ending.exitCode, kEndedBySigterm) << ending.standardError;
  const auto kept = storeForReading()->read(id);
  ASSERT_TRUE(kept) << "a report answered 201 was lost";
  EXPECT_EQ(kept->body, body);
}

// Each bad number is refused by the command line, before the data folder or anything else is made.
TEST_F(ReceiveCommandTest, EveryBadNumberIsRefusedInOneLineBeforeAnythingIsMade) {
  const struct {
    const char* option;
    const char* value;
  } cases[] = {
      {"--max-store-size", "-5"},
      {"--max-store-size", "0"},
      {"--max-store-size", "0GB"},
      {"--max-store-size", "0x10"},
      {"--max-store-size", "1.5GB"},
      {"--max-store-size", "+5"},
      {"--max-store-size", "5XB"},
      {"--max-store-size", "20000000TB"},
      {"--max-store-size", "99999999999999999999"},
      {"--reports-per-minute", "0"},
      {"--reports-per-minute", "-1"},
      {"--reports-per-minute", "nan"},
      {"--reports-per-minute", "inf"},
      {"--reports-per-minute", "1e999"},
      {"--reports-per-minute", "0x10"},
      {"--reports-per-minute", "5/min"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(std::string(bad.option) + " " + bad.value);
    const ProgramResult result = orn::support::runProgram(receive({bad.option, bad.value}));

    EXPECT_EQ(result.exitCode, kUsageError) << result.standardError;
    EXPECT_NE(result.standardError.find(std::string("orrindel receive: ") + bad.option + ": "), std::string::npos)
        << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_FALSE(std::filesystem::exists(dataFolder())) << "made before the command line was checked";
  }
}

TEST_F(ReceiveCommandTest, SizesAreTakenInBytesOrInUnitsOf1024) {
  const struct {
    const char* value;
    const char* bytes;
  } cases[] = {{"1", "1"}, {"2KB", "2048"}, {"3mib", "3145728"}, {"10 GB", "10737418240"}, {"1T", "1099511627776"}};
  for (const auto& size : cases) {
    SCOPED_TRACE(size.value);
    std::string text = size.value;
    EXPECT_EQ(orn::tools::convertByteSize(text), "");
    EXPECT_EQ(text, size.bytes);
  }
}

// Without the rights to enter the data folder (or the folder it is made in), receive and report
// each say so in one line with the system's reason, instead of aborting.
TEST_F(ReceiveCommandTest, AFolderThatCannotBeEnteredIsRefusedInOneLineWithTheSystemsReason) {
  std::filesystem::create_directory(dataFolder());
  std::filesystem::permissions(dataFolder(), std::filesystem::perms::none);
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {receive(), "cannot use " + dataFolder().string() + ": Permission denied"},
      {{ORRINDEL_TOOL, "receive", "--data", (dataFolder() / "inner").string(), "--codes", codesFile().string()},
       "cannot make " + (dataFolder() / "inner").string() + ": Permission denied"},
      {{ORRINDEL_TOOL, "report", "00000000-0000-4000-8000-000000000000", "--data", dataFolder().string()},
       "cannot reach " + orn::receiver::sqliteDatabaseFile(dataFolder()).string() + ": Permission denied"},
  };
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.says);
    const ProgramResult result = orn::support::runProgram(withoutOverridingPermissions(refused.arguments));

    EXPECT_EQ(result.exitCode, kUsageError) << result.standardError;
    EXPECT_NE(result.standardError.find(refused.says), std::string::npos) << result.standardError;
    EXPECT_EQ(std::ranges::count(result.standardError, '\n'), 1) << result.standardError;
  }
  std::filesystem::permissions(dataFolder(), std::filesystem::perms::owner_all);
}

// The state folder of the service unit as systemd makes it for a dynamic user: the folder lives
// in private/NAME, reached through the link NAME -> private/NAME.
TEST_F(ReceiveCommandTest, KeepsReportsInAStateFolderReachedThroughALinkAsTheServiceUnitHasIt) {
  const std::string unit = readFile(ORRINDEL_SERVICE_UNIT);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(unit, found, std::regex(R"(\nStateDirectory=(\S+)\n)"))) << "no StateDirectory=";
  const std::string name = found[1];
  const auto states = folder() / "var-lib";
  std::filesystem::create_directories(states / "private" / name);
  std::filesystem::permissions(states / "private", std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink(std::filesystem::path("private") / name, states / name);
  useDataFolder(states / name);
  const std::string id = "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d";
  const std::string body = smallReport('k');
  {
    Started receiver = start();
    EXPECT_EQ(postReport(receiver.port, receiver.caFile, code(), id, body), 201);
    receiver.program->signal(SIGTERM);
    EXPECT_EQ(receiver.program->wait().exitCode, kEndedBySigterm);
  }

  Started again = start();
  EXPECT_EQ(again.tlsLine.find("(made now)"), std::string::npos) << "the kept certificate was not found again";
  EXPECT_EQ(postReport(again.port, again.caFile, code(), id, body), 201);
  again.program->signal(SIGTERM);
  const RunningProgram::Ending ending = again.program->wait();
  EXPECT_NE(ending.standardError.find(id + " " + std::to_string(body.size()) + " bytes: 201 already stored"),
            std::string::npos)
      << ending.standardError;
  EXPECT_TRUE(std::filesystem::is_regular_file(orn::receiver::sqliteDatabaseFile(states / "private" / name)));
  const auto kept = storeForReading()->read(id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->body, body);
}

TEST_F(ReceiveCommandTest, ADamagedKeptIdentityNamesTheFileAndHowToMakeANewOne) {
  {
    Started receiver = start();
    receiver.program->signal(SIGTERM);
    receiver.program->wait();
  }
  const auto tls = dataFolder() / "tls";
  const auto key = tls / "receiver-server-key.pem";
  orn::host::writePrivateFile(key, readFile(key).substr(0, 40));

  const ProgramResult refused = orn::support::runProgram(receive());

  EXPECT_EQ(refused.exitCode, kUsageError) << refused.standardError;
  EXPECT_NE(refused.standardError.find(key.string() + " holds no PEM private key"), std::string::npos)
      << refused.standardError;
  EXPECT_NE(refused.standardError.find("remove the folder " + tls.string()), std::string::npos)
      << refused.standardError;
  EXPECT_EQ(refused.standardError.find("--cert"), std::string::npos) << "a hint about an option not given";
  EXPECT_EQ(std::ranges::count(refused.standardError, '\n'), 1) << refused.standardError;

  std::filesystem::remove_all(tls);
  Started recovered = start();
  EXPECT_NE(recovered.tlsLine.find("(made now)"), std::string::npos) << recovered.tlsLine;
}

// SIGHUP puts the codes file in force again without a restart; a file that cannot serve leaves
// the codes in force, and the log says which happened without a code.
TEST_F(ReceiveCommandTest, ASighupPutsTheCodesFileInForceAgainAndABrokenOneLeavesTheCodesAsTheyWere) {
  Started receiver = start();
  const std::string newCode = orn::receiver::freshUploadCode();
  const auto post = [&](const std::string& code, char number) {
    const std::string reportId = "00000000-0000-4000-8000-00000000000" + std::string(1, number);
    return postReport(receiver.port, receiver.caFile, code, reportId, smallReport(number));
  };
  ASSERT_EQ(post(code(), '1'), 201);

  orn::host::writePrivateFile(codesFile(), newCode + "\n");
  receiver.program->signal(SIGHUP);
  ASSERT_TRUE(receiver.program->waitForError("SIGHUP: upload codes in force: 1"));
  EXPECT_EQ(post(code(), '2'), 403) << "a code taken out still serves";
  EXPECT_EQ(post(newCode, '2'), 201);

  orn::host::writePrivateFile(codesFile(), newCode + "\nnot a code\n");
  receiver.program->signal(SIGHUP);
  ASSERT_TRUE(receiver.program->waitForError("SIGHUP: upload codes kept as they were: line 2 of"));
  EXPECT_EQ(post(newCode, '3'), 201);
  receiver.program->signal(SIGTERM);
  const RunningProgram::Ending ending = receiver.program->wait();

  EXPECT_EQ(ending.exitCode, kEndedBySigterm) << ending.standardError;
  expectNoCode(ending.standardError);
  EXPECT_EQ(ending.standardError.find(newCode), std::string::npos) << "a code was printed";
}

}  // namespace
}  // namespace receive_command_test

namespace receive_command_test {
namespace {

// The port is never shared: a second receiver on an address in use stops at once and says why.
TEST_F(ReceiveCommandTest, ASecondReceiverOnAnAddressInUseExits3) {
  Started first = start();
  ASSERT_NE(first.port, 0);

  const ProgramResult second = orn::support::runProgram(
      {ORRINDEL_TOOL, "receive", "--data", dataFolder().string(), "--codes", codesFile().string(), "--listen",
       "127.0.0.1:" + std::to_string(first.port)});

  EXPECT_EQ(second.exitCode, kCannotServe) << second.standardError;
  EXPECT_NE(second.standardError.find("address already in use"), std::string::npos) << second.standardError;
}

// An upload that stalls is closed at the drain deadline, and the command ends soon after.
TEST_F(ReceiveCommandTest, ASigtermClosesAStalledUploadAtTheDrainDeadline) {
  Started receiver = start({"--drain-seconds", "0.5"});
  ASSERT_NE(receiver.port, 0);
  orn::support::RawHttpsConnection stalled(receiver.port, receiver.caFile);
  stalled.send("POST /halvora-probe/api/v1/reports HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "X-Probe-Code: " + code() + "\r\nX-Report-ID: 7a1f0e9b-3c4d-4b0e-8c1d-9f3a4b6e8d2c\r\n"
               "X-Report-SHA256: " + orn::crypto::sha256Hex("x") + "\r\nContent-Length: 1000\r\n\r\n{\"pad");

  const auto signalled = std::chrono::steady_clock::now();
  receiver.program->signal(SIGTERM);
  const std::string answer = stalled.receiveAll();
  const RunningProgram::Ending ending = receiver.program->wait();

  EXPECT_EQ(answer, "") << "closed without an answer";
  EXPECT_EQ(ending.exitCode, kEndedBySigterm) << ending.standardError;
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
}

}  // namespace
}  // namespace receive_command_test
