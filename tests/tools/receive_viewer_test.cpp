// orrindel receive --viewer-token over real TLS: the stored reports read by holders of the token
// (a Bearer header or the login form's session), nothing of any report for anyone else, small
// bodies only on the viewer's paths, uploads answered as ever beside it, and without the option
// the viewer's paths answered as any unknown path.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "launch/private_directory.h"
#include "platform/crypto/sha256.h"
#include "receiver/upload_verification.h"
#include "support/child_process.h"
#include "support/raw_https.h"
#include "support/running_program.h"

namespace receive_viewer_test {
namespace {

using orn::support::ProgramResult;
using orn::support::RunningProgram;

// Each test runs the real tool as a child process, learns its port and CA file from its first
// output lines, and sends it hand-written HTTP/1.1 over TLS. The fixture writes a fresh upload
// code and viewer token to files before any process exists, and start() must come before any
// request. Refusals are judged twice: by the answer on the wire, and by the standard error text
// that stop() returns once the process has ended, which is also searched for secrets. The tests of
// bad token files skip start() and run the tool to its end instead.
constexpr int kUsageError = 2;
// The shell's convention for an end by a signal: with SIGTERM as 15, this is 143.
constexpr int kEndedBySigterm = 128 + SIGTERM;
// Both identifiers are stored with the same report body, so a page can be tied to one of them only
// by the identifier itself.
constexpr const char* kFirst = "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d";
constexpr const char* kSecond = "9287abb3-86e4-4d1c-aaaf-28d460edd5aa";

// Read in binary so that the digest and length sent by upload() fit the bytes on disk. A file that
// cannot be opened gives an empty string here, not an error.
std::string deliveredReport() {
  std::ifstream file(ORRINDEL_TEST_REPORTS "/warning-views.json", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// An answer as it came: the status, the head's fields and the body.
struct Answer {
  int status = 0;
  // Ends with the CRLF of its last field but without the blank line; field() needs that CRLF to
  // match the last field.
  std::string head;
  std::string body;

  // The value of the first field `name` (as the server spells it), or "".
  std::string field(const std::string& name) const {
    std::smatch found;
    // The leading CRLF keeps the match at the start of a field, so a name cannot match inside a
    // longer one. `name` goes into the pattern unescaped and must hold no regex metacharacters; a
    // hyphen is plain here. Case is ignored.
    if (!std::regex_search(head, found, std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase))) return {};
    return found[1];
  }
};

class ReceiveViewerTest : public ::testing::Test {
 protected:
  // The body runs after the member initialisers, so the folder, code and token all exist by now.
  ReceiveViewerTest() {
    orn::host::writePrivateFile(codesFile(), code_ + "\n");
    orn::host::writePrivateFile(tokenFile(), token_ + "\n");
  }

  std::filesystem::path codesFile() const { return folder_.path() / "codes"; }
  std::filesystem::path tokenFile() const { return folder_.path() / "viewer-token"; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  const std::string& code() const { return code_; }
  const std::string& token() const { return token_; }

  // Port 0 lets the system pick a free port, which start() then reads back. The data folder is
  // only named here, not made, and one test relies on that.
  std::vector<std::string> receive(const std::vector<std::string>& extra) const {
    std::vector<std::string> arguments{ORRINDEL_TOOL, "receive", "--data", (folder() / "data").string(),
                                       "--codes", codesFile().string(), "--listen", "127.0.0.1:0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  // Starts a receiver and reads what its first lines say: its port, its CA file, its web view.
  void start(const std::vector<std::string>& extra) {
    program_ = std::make_unique<RunningProgram>(receive(extra));
    // Any extra argument is taken to mean that the web view is on, which adds one line to the
    // output. A test that passes some other option has to change this count.
    const bool viewing = !extra.empty();
    for (int line = 0; line < (viewing ? 5 : 4); ++line) {
      const std::optional<std::string> text = program_->readLine();
      ASSERT_TRUE(text) << "the receiver ended or said less than expected";
      std::smatch found;
      // Each line is tried against all three patterns and ignored if none fits, so the order of
      // the lines does not matter.
      if (std::regex_match(*text, found, std::regex(R"(Receiving reports at https://127\.0\.0\.1:(\d+)/\S+)"))) {
        port_ = std::stoi(found[1]);
      } else if (std::regex_match(*text, found, std::regex(R"(TLS: .*--ca-file (.+))"))) {
        caFile_ = found[1];
      } else if (std::regex_match(*text, found, std::regex(R"(Web view: (https://\S+/reports), read-only.*)"))) {
        webView_ = found[1];
      }
    }
    // Zero and the empty path are the members' initial values, so they mean that the line in
    // question was never seen.
    ASSERT_NE(port_, 0);
    ASSERT_FALSE(caFile_.empty());
    if (viewing) {
      // The view has to share the port of the uploads, not open one of its own.
      ASSERT_EQ(webView_, "https://127.0.0.1:" + std::to_string(port_) + "/reports");
    }
  }

  // Sends `request` as written over a connection of its own; the answer once the server closes.
  Answer exchange(const std::string& request) const {
    // The CA file printed by the receiver is handed over for the TLS connection, so start() must
    // have filled both members.
    orn::support::RawHttpsConnection connection(port_, caFile_);
    connection.send(request);
    const std::string whole = connection.receiveAll();
    const std::size_t end = whole.find("\r\n\r\n");
    // Adding 2 keeps the first CRLF of the blank-line mark. In "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx"
    // the mark is at 21, so the head is the first 23 characters. Without a mark, everything
    // received counts as head.
    return {orn::support::statusOf(whole), whole.substr(0, end == std::string::npos ? whole.size() : end + 2),
            orn::support::bodyOf(whole)};
  }
  // `fields` is pasted between two header lines, so each field in it must bring its own CRLF.
  Answer get(const std::string& target, const std::string& fields = "") const {
    return exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "Connection: close\r\n\r\n");
  }
  // An empty `code` stands for the fixture's own, since a default argument cannot name a member.
  // Digest and length are computed from `body`, so a refusal is never due to a mismatch between
  // them.
  int upload(const std::string& reportId, const std::string& body, const std::string& code = {}) const {
    return exchange("POST /halvora-probe/api/v1/reports HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "X-Probe-Code: " + (code.empty() ? code_ : code) + "\r\nX-Report-ID: " + reportId + "\r\nX-Report-SHA256: " +
                    orn::crypto::sha256Hex(body) + "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body)
        .status;
  }

  RunningProgram& program() { return *program_; }

  // Stops the receiver: what it wrote on standard error.
  std::string stop() {
    program_->signal(SIGTERM);
    const RunningProgram::Ending ending = program_->wait();
    // EXPECT rather than ASSERT, because this method returns a value and the caller still wants
    // the log after a wrong exit code.
    EXPECT_EQ(ending.exitCode, kEndedBySigterm) << ending.standardError;
    return ending.standardError;
  }

 private:
  orn::host::PrivateDirectory folder_;
  std::string code_ = orn::receiver::freshUploadCode();
  // URL-safe Base64 too, so that a codes file could hold it.
  std::string token_ = orn::receiver::freshUploadCode();
  // Declared after the folder and so destroyed before it.
  std::unique_ptr<RunningProgram> program_;
  int port_ = 0;
  std::string caFile_;
  std::string webView_;
};

TEST_F(ReceiveViewerTest, ShowsTheStoredReportsToHoldersOfTheTokenAndNothingToAnyoneElse) {
  start({"--viewer-token", tokenFile().string()});
  const std::string report = deliveredReport();
  ASSERT_EQ(upload(kFirst, report), 201);
  ASSERT_EQ(upload(kSecond, report), 201);

  const std::string bearer = "Authorization: Bearer " + token() + "\r\n";
  const std::string first = std::string("/reports/") + kFirst;
  // The status picks the checks below: a 200 must contain `shows`, and any other status must
  // reveal nothing, so `shows` stays empty there.
  const struct {
    std::string name;
    std::string request;
    int status;
    std::string shows;  // in the body of an answer that shows a report
  } cases[] = {
      {"the list", "GET /reports HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n", 200,
       std::string("<a href='/reports/") + kSecond + "'>"},
      {"a report", "GET " + first + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n", 200, "<canvas id='cpu-chart'"},
      {"a comparison", std::string("GET /compare/") + kFirst + "/" + kSecond + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n",
       200, "<canvas id='cpu-chart'"},
      {"no token, the list", "GET /reports HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 401, ""},
      {"no token, a report", "GET " + first + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 401, ""},
      {"a wrong token", "GET " + first + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            orn::receiver::freshUploadCode() + "\r\n\r\n", 401, ""},
      {"the upload code as the token", "GET " + first + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + code() +
                                           "\r\n\r\n", 401, ""},
      {"the token in the query", "GET /reports?token=" + token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, ""},
      {"a query beside the header", "GET " + first + "?access_token=" + token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer +
                                        "\r\n", 400, ""},
      {"not a UUID", "GET /reports/5b0e7c1d HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n", 404, ""},
      {"a path out of the reports", "GET /reports/..%2f..%2fetc%2fpasswd HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n", 404, ""},
      {"a write", "DELETE " + first + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n", 405, ""},
      // Refused on the head, before anything of the body is read (no 100 Continue).
      {"a large body", "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 6291456\r\nExpect: 100-continue\r\n\r\n", 413, ""},
      {"a chunked body", "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                         "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n", 411, ""},
  };
  for (const auto& request : cases) {
    SCOPED_TRACE(request.name);
    const Answer answer = exchange(request.request);

    EXPECT_EQ(answer.status, request.status) << answer.head;
    EXPECT_EQ(answer.field("Content-Type"), "text/html; charset=utf-8");
    // rfind from position 0 is a prefix test. A missing field gives an empty string, which fails
    // it.
    EXPECT_EQ(answer.field("Content-Security-Policy").rfind("default-src 'none'", 0), 0u) << answer.head;
    if (request.status == 200) {
      EXPECT_NE(answer.body.find(request.shows), std::string::npos) << answer.body.substr(0, 2000);
    } else {
      // Several refused requests name kFirst in their path, so this also proves that an error page
      // does not echo the path.
      for (const char* id : {kFirst, kSecond}) EXPECT_EQ(answer.body.find(id), std::string::npos) << "a report identifier";
      EXPECT_EQ(answer.body.find("4.12.0"), std::string::npos) << "a report's data";
      EXPECT_EQ(answer.body.find("<canvas"), std::string::npos) << "a report's page";
    }
  }

  // A browser logs in once at the form and reads with its session cookie.
  const std::string form = "token=" + token();
  const Answer loggedIn = exchange("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
  // Fatal on failure, as the steps below need the cookie. A 303 makes a browser follow the POST
  // with a GET.
  ASSERT_EQ(loggedIn.status, 303) << loggedIn.head;
  const std::string cookie = loggedIn.field("Set-Cookie");
  EXPECT_NE(cookie.find("; Secure; HttpOnly; SameSite=Strict"), std::string::npos) << cookie;
  // A client sends back only the name and value, not the attributes: "a=b; Secure" becomes "a=b".
  const std::string session = cookie.substr(0, cookie.find(';'));
  const Answer listed = get("/reports", "Cookie: " + session + "\r\n");
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find(kFirst), std::string::npos);

  // The uploads go on beside the view, and the view changed nothing in the store.
  EXPECT_EQ(upload(kFirst, report), 201);
  EXPECT_EQ(upload("00000000-0000-4000-8000-000000000003", report), 201);
  // The log is complete only after the process has ended, so every request comes before this.
  const std::string log = stop();
  EXPECT_NE(log.find(" GET " + first + ": 200 viewed (bearer token)"), std::string::npos) << log;
  EXPECT_NE(log.find(" GET /reports: 401 refused: no token"), std::string::npos) << log;
  EXPECT_NE(log.find(" POST /login: 413 refused: a body of more than 4096 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find(" GET /reports: 200 viewed (session)"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(kFirst) + " " + std::to_string(report.size()) + " bytes: 201 already stored"),
            std::string::npos)
      << log;
  // The token was also sent in two query strings above, so this shows that logged targets leave
  // the query out. For the session, only the value after "=" is searched.
  for (const std::string& secret : {token(), code(), session.substr(session.find('=') + 1)}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "a secret was logged";
  }
}

TEST_F(ReceiveViewerTest, WithoutTheOptionTheViewersPathsAreUnknownPaths) {
  start({});
  for (const char* target : {"/reports", "/login", "/"}) {
    SCOPED_TRACE(target);
    // A valid token is sent so that the 404 cannot be put down to missing credentials. The JSON
    // type shows that the answer is not one of the viewer's HTML pages.
    const Answer answer = get(target, "Authorization: Bearer " + token() + "\r\n");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.field("Content-Type"), "application/json");
  }
  stop();
}

TEST_F(ReceiveViewerTest, ATokenThatCannotServeIsRefusedInOneLine) {
  const auto file = [this](const std::string& name, const std::string& contents) {
    orn::host::writePrivateFile(folder() / name, contents);
    return (folder() / name).string();
  };
  // Each file breaks one rule: "short" has 5 characters where 24 are needed, "two-lines" repeats a
  // token that would do alone, and "the-code" is well formed but equals an upload code.
  const struct {
    std::string tokenFile;
    std::string says;
  } cases[] = {
      {(folder() / "missing").string(), "missing: No such file or directory"},
      {file("short", "short\n"), "a viewer token is one line of 24 to 512 printable ASCII characters"},
      {file("two-lines", token() + "\n" + token() + "\n"), "a viewer token is one line"},
      {file("the-code", code() + "\n"), "--viewer-token: the viewer token is one of the upload codes"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.says);
    const ProgramResult result = orn::support::runProgram(receive({"--viewer-token", bad.tokenFile}));

    EXPECT_EQ(result.exitCode, kUsageError) << result.standardError;
    const std::string firstLine = result.standardError.substr(0, result.standardError.find('\n'));
    EXPECT_NE(firstLine.find("orrindel receive: --viewer-token: "), std::string::npos) << result.standardError;
    EXPECT_NE(firstLine.find(bad.says), std::string::npos) << result.standardError;
    // The cases share one folder, so a data directory made by an early case would fail the later
    // ones too.
    EXPECT_FALSE(std::filesystem::exists(folder() / "data")) << "made before the token was read";
    EXPECT_EQ(result.standardOutput, "");
    for (const std::string& secret : {code(), token()}) EXPECT_EQ(result.standardError.find(secret), std::string::npos);
  }
}

// A codes file read again on SIGHUP that holds the viewer's token is not taken.
TEST_F(ReceiveViewerTest, ASighupDoesNotTakeTheViewerTokenAsAnUploadCode) {
  start({"--viewer-token", tokenFile().string()});
  // The file must be rewritten before the signal, which is what makes the receiver read it again.
  orn::host::writePrivateFile(codesFile(), code() + "\n" + token() + "\n");
  program().signal(SIGHUP);
  // Waiting for this line ensures that the reload has been decided. Without it, the 403 below
  // could come from a receiver that had not yet looked at the new file.
  ASSERT_TRUE(program().waitForError("SIGHUP: upload codes kept as they were: " + codesFile().string() +
                                     ": the viewer token is one of the upload codes"));

  const std::string report = deliveredReport();
  EXPECT_EQ(upload(kFirst, report, token()), 403) << "the viewer token sends reports";
  // The refused reload leaves the earlier code in force.
  EXPECT_EQ(upload(kFirst, report), 201);
  const std::string log = stop();
  for (const std::string& secret : {code(), token()}) EXPECT_EQ(log.find(secret), std::string::npos);
}

}  // namespace
}  // namespace receive_viewer_test
