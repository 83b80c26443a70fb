// The report server over real HTTPS: what it answers to every upload the protocol refuses, to
// requests that are no upload, and to reports it keeps; what it logs; and servers racing on one
// report.

#include <gtest/gtest.h>

#include <barrier>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "platform/crypto/sha256.h"
#include "platform/json/parse.h"
#include "platform/json/serialize.h"
#include "receiver/upload_verification.h"
#include "server_fixture.h"
#include "support/raw_https.h"

namespace receiver_test {
namespace {

constexpr const char* kId = "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d";
constexpr const char* kOtherId = "9c2d3e4f-5a6b-4e8f-9a0b-6a1f0b7e2c4d";

std::string receiptText(const std::string& id, const std::string& body) {
  return orn::json::dumpCompact(orn::receiver::receiptFor(id, orn::crypto::sha256Hex(body), body.size()));
}

// A refusal is a short JSON object: "ok" false and a reason.
void expectJsonRefusal(const Answer& answer) {
  const auto document = orn::json::parseStrict(answer.body);
  ASSERT_TRUE(document && document->is_object()) << answer.body;
  EXPECT_EQ((*document)["ok"], false) << answer.body;
  EXPECT_TRUE((*document)["error"].is_string() && !(*document)["error"].get<std::string>().empty()) << answer.body;
  EXPECT_LE(answer.body.size(), 200u);
}

class ReportServerTest : public ServerTest {
 protected:
  void expectNoCodeLogged() const {
    for (const std::string& line : logLines()) {
      for (const std::string& code : codes()) EXPECT_EQ(line.find(code), std::string::npos) << "a code was logged";
    }
  }
};

using ReportServerSqliteTest = ReportServerTest;

struct RefusalCase {
  const char* name;
  std::function<void(Request&, const std::vector<std::string>& codes)> change;
  int status;
};

TEST_P(ReportServerSqliteTest, RefusesEveryUploadTheProtocolDoesNotAllowAndKeepsNothing) {
  const std::string body = report(300);
  const RefusalCase cases[] = {
      {"an unknown code", [](Request& r, auto&) { r.headers["X-Probe-Code"] = orn::receiver::freshUploadCode(); }, 403},
      {"no code", [](Request& r, auto&) { r.headers.erase("X-Probe-Code"); }, 403},
      {"a code cut short", [](Request& r, auto& c) { r.headers["X-Probe-Code"] = c[0].substr(0, 31); }, 403},
      {"another content type", [](Request& r, auto&) { r.headers["Content-Type"] = "text/plain"; }, 415},
      {"an upper-case identifier", [](Request& r, auto&) { r.headers["X-Report-ID"] = "5B0E7C1D-9F3A-4B6E-8D2C-7A1F0E9B3C4D"; }, 400},
      {"an identifier that is no UUID", [](Request& r, auto&) { r.headers["X-Report-ID"] = "report-1"; }, 400},
      {"no digest", [](Request& r, auto&) { r.headers.erase("X-Report-SHA256"); }, 400},
      {"an upper-case digest",
       [](Request& r, auto&) {
         std::string& digest = r.headers["X-Report-SHA256"];
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       400},
      {"the digest of another body", [](Request& r, auto&) { r.headers["X-Report-SHA256"] = orn::crypto::sha256Hex("other"); }, 400},
      {"a body of 63 bytes",
       [](Request& r, auto&) {
         r.body = report(63);
         r.headers["X-Report-SHA256"] = orn::crypto::sha256Hex(r.body);
       },
       400},
      {"GET on the report path", [](Request& r, auto&) { r.method = "GET"; r.body.clear(); }, 405},
      {"PUT on the report path", [](Request& r, auto&) { r.method = "PUT"; }, 405},
      {"another path", [](Request& r, auto&) { r.path = "/halvora-probe/api/v1/report"; }, 404},
  };
  startServer();
  for (const RefusalCase& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    Request request = upload(body, kId);
    refusal.change(request, codes());

    const Answer answer = send(request);

    EXPECT_EQ(answer.status, refusal.status);
    expectJsonRefusal(answer);
  }
  EXPECT_EQ(store().bytesKept(), 0u);
  expectNoCodeLogged();
  EXPECT_EQ(logLines().size(), 10u) << "one line per upload refused, none for other requests";
}

TEST_P(ReportServerSqliteTest, AnswersAReportOfTheLargestSizeWithItsReceiptAndLogsIt) {
  startServer();
  const std::string body = report(orn::receiver::kLargestReport);

  const Answer answer = send(upload(body, kId));

  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.body, receiptText(kId, body));
  const auto kept = store().read(kId);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->body == body);
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 )" +
                                                    std::string(kId) + R"( 6291456 bytes: 201 stored)")))
      << lines[0];
  expectNoCodeLogged();
}

TEST_P(ReportServerSqliteTest, ASecondSendGetsTheSameReceiptAndAnotherReportUnderTheIdentifierA409) {
  startServer();
  const std::string body = report(500, 'a');
  const Answer first = send(upload(body, kId));

  const Answer again = send(upload(body, kId));
  const Answer other = send(upload(report(500, 'b'), kId));

  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(other.status, 409);
  expectJsonRefusal(other);
  EXPECT_EQ(store().read(kId)->body, body);
  EXPECT_EQ(store().bytesKept(), body.size());
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].ends_with(" 500 bytes: 201 already stored")) << lines[1];
  EXPECT_NE(lines[2].find(" 500 bytes: 409 "), std::string::npos) << lines[2];

  Request forged = upload(report(500, 'b'), kId);
  forged.headers["X-Report-SHA256"] = orn::crypto::sha256Hex(body);
  EXPECT_EQ(send(forged).status, 400) << "a body that does not match its digest is refused whatever is kept";
}

TEST_P(ReportServerSqliteTest, EachCodeHasItsOwnRate) {
  startServer(orn::receiver::kNoSizeLimit, 2);
  const std::string ids[] = {kId, kOtherId, "1c2d3e4f-5a6b-4e8f-9a0b-6a1f0b7e2c4d"};
  ASSERT_EQ(send(upload(report(100, 'a'), ids[0])).status, 201);
  ASSERT_EQ(send(upload(report(100, 'b'), ids[1])).status, 201);

  const Answer third = send(upload(report(100, 'c'), ids[2]));
  Request otherCode = upload(report(100, 'c'), ids[2]);
  otherCode.headers["X-Probe-Code"] = codes()[1];
  const Answer fromOtherCode = send(otherCode);

  EXPECT_EQ(third.status, 429);
  expectJsonRefusal(third);
  EXPECT_EQ(fromOtherCode.status, 201);
  expectNoCodeLogged();
}

TEST_P(ReportServerSqliteTest, AFullStoreAnswers507ButStillAcknowledgesWhatItKept) {
  startServer(150);
  const std::string kept = report(100);
  ASSERT_EQ(send(upload(kept, kId)).status, 201);

  const Answer full = send(upload(report(64), kOtherId));
  const Answer resent = send(upload(kept, kId));

  EXPECT_EQ(full.status, 507);
  expectJsonRefusal(full);
  EXPECT_EQ(resent.status, 201);
  EXPECT_EQ(resent.body, receiptText(kId, kept));
}

// The client announces a body past the largest report and sends none of it: the answer comes
// anyway, so the server did not wait for the body.
TEST_P(ReportServerSqliteTest, ABodyAnnouncedPastTheLargestReportIsRefusedBeforeItIsRead) {
  startServer();
  orn::support::RawHttpsConnection connection(server().port(), caFile());
  connection.send("POST /halvora-probe/api/v1/reports HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "X-Probe-Code: " + codes()[0] + "\r\nX-Report-ID: " + kId + "\r\nX-Report-SHA256: " +
                  orn::crypto::sha256Hex("x") + "\r\nContent-Length: 6291457\r\n\r\n");

  const std::string answer = connection.receiveAll();

  EXPECT_EQ(orn::support::statusOf(answer), 413) << answer;
  expectJsonRefusal(Answer{413, orn::support::bodyOf(answer)});
  ASSERT_EQ(logLines().size(), 1u);
  EXPECT_NE(logLines()[0].find(std::string(kId) + " 6291457 bytes: 413 "), std::string::npos) << logLines()[0];
}

// A chunked body has no length to refuse up front: it is refused as soon as it passes the limit.
TEST_P(ReportServerSqliteTest, AChunkedBodyIsRefusedOnceItPassesTheLargestReport) {
  startServer();
  orn::support::RawHttpsConnection connection(server().port(), caFile());
  connection.send("POST /halvora-probe/api/v1/reports HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "X-Probe-Code: " + codes()[0] + "\r\nX-Report-ID: " + kId + "\r\nX-Report-SHA256: " +
                  orn::crypto::sha256Hex("x") + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 6; ++i) connection.send("100000\r\n" + chunk + "\r\n");
  connection.send("1\r\nx\r\n0\r\n\r\n");

  const std::string answer = connection.receiveAll();

  EXPECT_EQ(orn::support::statusOf(answer), 413) << answer.substr(0, 200);
  EXPECT_EQ(store().bytesKept(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ReportServerSqliteTest, ::testing::Values(Backend::Sqlite), backendName);

// Two servers stand for two receivers behind a load balancer, sharing one store; the same report
// reaches both from several threads at once.
TEST_P(ReportServerTest, TwoServersRacingOnOneReportKeepOneRowAndGiveIdenticalReceipts) {
  constexpr int kThreadsPerServer = 3;
  startServer();
  startServer();
  const std::string body = report(512 * 1024);
  // One refused upload to each server first, from this thread: what HTTPS client and server build
  // on first use is built before the race, as a long-running receiver has it built. (ThreadSanitizer
  // cannot see the HTTP library's own guard of it, as the library is not instrumented.)
  for (std::size_t index = 0; index < 2; ++index) {
    Request unknownCode = upload(body, kId);
    unknownCode.headers["X-Probe-Code"] = std::string(32, 'A');
    ASSERT_EQ(send(unknownCode, index).status, 403);
  }
  std::barrier start(2 * kThreadsPerServer);
  std::vector<Answer> answers(2 * kThreadsPerServer);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kThreadsPerServer; ++i) {
    threads.emplace_back([&, i] {
      const Request request = upload(body, kId);
      start.arrive_and_wait();
      answers[static_cast<std::size_t>(i)] = send(request, static_cast<std::size_t>(i % 2));
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (const Answer& answer : answers) {
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(answer.body, receiptText(kId, body));
  }
  EXPECT_EQ(store(1).bytesKept(), body.size()) << "more than one row";
  int stored = 0;
  for (const std::string& line : logLines()) stored += line.ends_with(" 201 stored") ? 1 : 0;
  EXPECT_EQ(stored, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportServerTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
}  // namespace receiver_test
