// orrindel receive as its users run it: refusals of bad input, a drive delivered to it and kept
// across a restart, and a stop on SIGTERM that still answers and keeps a report in progress.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "launch/private_directory.h"
#include "platform/crypto/sha256.h"
#include "receiver/report_store.h"
#include "receiver/upload_verification.h"
#include "support/child_process.h"
#include "support/closed_port.h"
#include "support/postgres_server.h"
#include "support/raw_https.h"
#include "support/running_program.h"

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
  std::filesystem::path dataFolder() const { return folder_.path() / "data"; }
  std::filesystem::path file(const std::string& name, const std::string& contents) const {
    const auto path = folder_.path() / name;
    orn::host::writePrivateFile(path, contents);
    return path;
  }

  // Where the receiver keeps reports: the data folder, and the database when there is one.
  void useDatabase(std::string url) { database_ = std::move(url); }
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
  std::string code_ = orn::receiver::freshUploadCode();
  std::string database_;
};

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
  const std::string secretLine = "not+a/code=" + std::string(20, 's');
  const auto badCodes = file("bad-codes", code() + "\n" + secretLine + "\n");
  const auto noCodes = file("no-codes", "# none yet\n\n");
  const auto notPem = file("not.pem", "no certificate here\n");
  const auto aFile = file("a-file", "");
  const std::string closedDatabase =
      "postgresql://reports:s3cretword@127.0.0.1:" + std::to_string(closed.port()) + "/reports";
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
      {{ORRINDEL_TOOL, "receive", "--data", dataFolder().string(), "--codes", codesFile().string(), "--listen",
        "127.0.0.1:" + std::to_string(closed.port())},
       kCannotServe, "cannot listen"},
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
