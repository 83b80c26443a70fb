// The report server as a server on the open internet: its deadlines, limits and refusals over real
// TLS connections, with deadlines short enough that no test waits long, and how it stops.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/crypto/sha256.h"
#include "receiver/upload_verification.h"
#include "server_fixture.h"
#include "support/raw_https.h"

namespace receiver_test::server_limits {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orn::support::RawHttpsConnection;

// Two different ids let a test keep one report and check that the other was refused or is absent.
constexpr const char* kId = "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d";
constexpr const char* kOtherId = "9c2d3e4f-5a6b-4e8f-9a0b-6a1f0b7e2c4d";

// The request's head as a client writes it, with the body's length unless told otherwise.
std::string headOf(const Request& request, const std::string& extraFields = "", bool withLength = true) {
  std::string text = request.method + " " + request.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : request.headers) text += name + ": " + value + "\r\n";
  if (withLength) text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  // Each extra field has to bring its own line end. The last CRLF makes the blank line that closes
  // the head, so a field without one would swallow it and the server would go on waiting for the
  // rest.
  return text + extraFields + "\r\n";
}

// A TCP connection that never starts TLS.
class PlainConnection {
 public:
  explicit PlainConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "no connection";
  }
  ~PlainConnection() { ::close(socket_); }
  // A copy would close the same descriptor a second time, perhaps after the number had been given
  // to another connection.
  PlainConnection(const PlainConnection&) = delete;
  PlainConnection& operator=(const PlainConnection&) = delete;

  // True once the server has closed it, within `timeout`.
  bool closedWithin(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    char byte = 0;
    while (Clock::now() < end) {
      pollfd watch{socket_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      // The cast drops fractions of a millisecond, so 0.4 ms left would become a poll of 0 and a
      // busy loop; the added 1 makes it wait. Then recv tells the cases apart: 0 is an orderly
      // close and -1 a reset, both taken as closed, while a byte that arrives is thrown away and
      // the wait goes on.
      if (::poll(&watch, 1, static_cast<int>(left.count()) + 1) == 1 && ::recv(socket_, &byte, 1, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int socket_;
};

// Whether a client limited to `maxVersion` and, for TLS 1.2, to `ciphers` completes a verified
// handshake with the server.
bool handshakes(int port, const std::filesystem::path& caFile, int maxVersion, const char* ciphers) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), maxVersion);
  // Level 0 lifts OpenSSL's own client-side bars on old versions and weak suites. At a higher
  // level the client might refuse them itself, and a failed handshake would say nothing about the
  // server.
  SSL_CTX_set_security_level(context.get(), 0);
  // This list governs TLS 1.2 and below; TLS 1.3 suites are set by another call, which is why the
  // TLS 1.3 check passes nullptr.
  if (ciphers != nullptr) SSL_CTX_set_cipher_list(context.get(), ciphers);
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool done = false;
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), &SSL_free);
    // SSL_set_fd does not hand over the socket: SSL_free at the end of this block leaves it open,
    // and it is closed by hand afterwards, also when the connect failed.
    SSL_set_fd(ssl.get(), socket);
    done = SSL_connect(ssl.get()) == 1 && SSL_get_verify_result(ssl.get()) == X509_V_OK;
  }
  ::close(socket);
  return done;
}

// The leading CRLF ties the match to the start of a header line, so the same text inside another
// field's value does not count. The end is left open: "Retry-After: " matches whatever value
// follows.
bool hasField(const Answer& answer, const std::string& field) { return answer.head.find("\r\n" + field) != std::string::npos; }

// Adds short deadlines to the server fixture, and ways to question the log its servers write.
// Tests start from limits() and lengthen the deadlines that must not strike during their own
// scenario.
class ServerLimitsTest : public ServerTest {
 protected:
  static orn::server::HttpsServerSettings limits() {
    orn::server::HttpsServerSettings settings = quickLimits();
    settings.handshakeTimeout = 300ms;
    settings.headTimeout = 300ms;
    settings.bodySilence = 300ms;
    return settings;
  }

  bool logHas(const std::string& text) const {
    for (const std::string& line : logLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The sum over the limits lines of the count written before `kind` ("20 TLS handshakes timed out").
  int loggedCount(const std::string& kind) const {
    int total = 0;
    for (const std::string& line : logLines()) {
      if (line.find("limits reached") == std::string::npos) continue;
      const auto at = line.find(" " + kind);
      if (at == std::string::npos) continue;
      // Steps back from the space before `kind` to the separator before the number. In "limits
      // reached: 20 TLS handshakes timed out" that space is at 18 and the separator at 15, so
      // substr(16, 2) gives "20".
      const auto start = line.find_last_of(" :,", at - 1);
      total += std::stoi(line.substr(start + 1, at - start - 1));
    }
    return total;
  }

  // A connection closed at its deadline is logged by the server just after the close, which the
  // client may see first.
  bool logShowsWithin(const std::string& text, std::chrono::milliseconds within) const {
    const auto until = Clock::now() + within;
    // The log is looked at before the clock, so a line already there is found even with no time
    // left.
    while (!logHas(text)) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
};

using ServerLimitsSqliteTest = ServerLimitsTest;

// Connections that hold the server by sending little or nothing each cost it no thread: a good
// upload is answered while they wait, and each is closed at its deadline from its start.
TEST_P(ServerLimitsSqliteTest, SlowAndSilentConnectionsAreClosedAtTheirDeadlineAndHoldNoUploadUp) {
  orn::server::HttpsServerSettings settings = limits();
  // Each deadline runs from its connection's own start, and forty connections are opened one after
  // another below. With the usual 300 ms the first could be gone before the good upload is sent,
  // and nothing would be holding the server.
  settings.handshakeTimeout = 1500ms;
  settings.headTimeout = 1500ms;
  startServer(orn::receiver::kNoSizeLimit, 1000, settings);
  std::vector<std::unique_ptr<PlainConnection>> silent;
  std::vector<std::unique_ptr<RawHttpsConnection>> slowHeads;
  for (int i = 0; i < 20; ++i) {
    silent.push_back(std::make_unique<PlainConnection>(server().port()));
    slowHeads.push_back(std::make_unique<RawHttpsConnection>(server().port(), caFile()));
    // The TLS handshake is complete by now and the head breaks off inside a field name, so it is
    // the head's deadline that ends these connections. The silent ones never begin TLS and run
    // into the handshake deadline.
    slowHeads.back()->send("POST /halvora-probe/api/v1/reports HTTP/1.1\r\nHo");
  }

  const auto sent = Clock::now();
  const Answer good = send(upload(report(300), kId));
  EXPECT_EQ(good.status, 201);
  // One second is less than the 1500 ms deadlines, so an upload held back until the last slow
  // connection expired would miss it.
  EXPECT_LT(Clock::now() - sent, 1s) << "the good upload waited for the slow ones";

  for (auto& connection : silent) EXPECT_TRUE(connection->closedWithin(3s)) << "a connection without TLS stayed open";
  for (auto& connection : slowHeads) EXPECT_EQ(connection->receiveAll(), "") << "closed without an answer";
  EXPECT_LT(Clock::now() - sent, 4s);
  // A connection closed at its deadline is counted as its close is handled, just after the client
  // sees it: the interval's line after that has it.
  const auto until = Clock::now() + 6s;
  // Waits for both sums, since the two kinds may be logged at different times. The time limit
  // turns a missing count into a failed check below instead of a test that hangs.
  while ((loggedCount("TLS handshakes timed out") < 20 || loggedCount("request heads timed out") < 20) &&
         Clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  server().stop();
  // The counts may fall into more than one interval's line.
  EXPECT_EQ(loggedCount("TLS handshakes timed out"), 20) << logLines().back();
  EXPECT_EQ(loggedCount("request heads timed out"), 20) << logLines().back();
}

TEST_P(ServerLimitsSqliteTest, AHeadPastItsLimitIsAnswered431WithoutGrowingAndTheLogSaysSo) {
  startServer(orn::receiver::kNoSizeLimit, 1000, limits());
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent one after another
    int connections = 1;
  };
  const std::string start = "POST /halvora-probe/api/v1/reports HTTP/1.1\r\n";
  // These 2000 lines come to 52,890 bytes, at 24 to 27 bytes each.
  std::string manyLines;
  for (int i = 0; i < 2000; ++i) manyLines += "X-Filler-" + std::to_string(i) + ": 0123456789\r\n";
  std::string tinyLines;
  // Each line has 8 bytes, so one piece is 65,536 bytes and the six pieces below make 393,216.
  for (int i = 0; i < 8192; ++i) tinyLines += "X-A: b\r\n";
  // None of these heads contains the blank line that would end it. The 431 therefore has to come
  // from the size reached so far, not from a check of a finished head.
  const Case cases[] = {
      {"one long line without an end", {start + "X-Long: " + std::string(1 << 20, 'a')}},
      {"many short lines", {start + manyLines}},
      // A parser that takes each line as it comes is stopped only by the head's whole size. Whether
      // a read ends on a line's end depends on timing, hence several connections.
      {"tiny lines in pieces", {start, tinyLines, tinyLines, tinyLines, tinyLines, tinyLines, tinyLines}, 8},
  };
  int refused = 0;
  for (const Case& tooLarge : cases) {
    SCOPED_TRACE(tooLarge.name);
    // `refused` goes up with every connection, through all the cases: 1 + 1 + 8 gives 10, the
    // number the log line is expected to carry once the server has stopped.
    for (int i = 0; i < tooLarge.connections; ++i, ++refused) {
      RawHttpsConnection connection(server().port(), caFile());
      try {
        for (const std::string& piece : tooLarge.pieces) connection.send(piece);
      } catch (const std::runtime_error&) {
        // refused before it was all taken
      }
      EXPECT_EQ(orn::support::statusOf(connection.receiveAll()), 431);
    }
  }
  server().stop();
  EXPECT_TRUE(logHas(std::to_string(refused) + " request heads too large (431)")) << logLines().back();
}

// The body may pause for its silence limit, not longer; the whole request has a deadline of its own.
TEST_P(ServerLimitsSqliteTest, ABodyMayPauseWithinItsSilenceLimitButNotPastIt) {
  orn::server::HttpsServerSettings settings = limits();
  settings.headTimeout = 2s;
  settings.bodySilence = 400ms;
  startServer(orn::receiver::kNoSizeLimit, 1000, settings);
  const std::string body = report(1000);

  RawHttpsConnection patient(server().port(), caFile());
  patient.send(headOf(upload(body, kId)) + body.substr(0, 500));
  // 150 ms is well inside the 400 ms of silence allowed, so the second half still finds the
  // request open.
  std::this_thread::sleep_for(150ms);
  patient.send(body.substr(500));
  EXPECT_EQ(orn::support::statusOf(patient.receiveAll()), 201);

  RawHttpsConnection silent(server().port(), caFile());
  silent.send(headOf(upload(body, kOtherId)) + body.substr(0, 500));
  const auto start = Clock::now();
  // The client gets no bytes at all, only the close; the 408 appears in the log line alone, with
  // the 500 body bytes that had arrived.
  EXPECT_EQ(silent.receiveAll(), "") << "closed without an answer";
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(logShowsWithin(std::string(kOtherId) + " 500 bytes: 408 the body paused too long", 2s));
  // Half a body must leave nothing in the store under its id.
  EXPECT_FALSE(store().read(kOtherId));
}

TEST_P(ServerLimitsSqliteTest, RefusesWhatTheProtocolDoesNotAllowOnItsHead) {
  startServer(orn::receiver::kNoSizeLimit, 1000, limits());
  const std::string body = report(300);
  struct Case {
    const char* name;
    std::string lengthField;  // in place of the body's own length
    std::string extraFields;
    int status;
  };
  // Several bad lengths would be right if read leniently: +300 and 0x12c (1 × 256 + 2 × 16 + 12 =
  // 300) both equal the body's real size. 6291457 is one more than 6 × 1,048,576.
  const Case cases[] = {
      {"a length with a sign", "Content-Length: +300\r\n", "", 400},
      {"a negative length", "Content-Length: -300\r\n", "", 400},
      {"a length in hexadecimal", "Content-Length: 0x12c\r\n", "", 400},
      {"a length past 64 bits", "Content-Length: 99999999999999999999999\r\n", "", 400},
      {"two lengths that differ", "Content-Length: 300\r\nContent-Length: 301\r\n", "", 400},
      {"a length past the largest report", "Content-Length: 6291457\r\n", "", 413},
      {"a compressed body", "Content-Length: 300\r\n", "Content-Encoding: gzip\r\n", 415},
      {"no length", "", "", 411},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    RawHttpsConnection connection(server().port(), caFile());
    // Only the head is sent, without the length headOf would add, so each status has to be decided
    // before a single body byte arrives.
    connection.send(headOf(upload(body, kId), refused.lengthField + refused.extraFields, false));
    EXPECT_EQ(orn::support::statusOf(connection.receiveAll()), refused.status);
  }
  Request identity = upload(body, kId);
  identity.headers["Content-Encoding"] = "identity";
  EXPECT_EQ(send(identity).status, 201);
  // The store holds exactly one body, so the refused attempts, all made under this same id, left
  // nothing behind and did not block the good upload.
  EXPECT_EQ(store().bytesKept(), body.size());

  // Everything but the method is as in a good upload, which leaves the method as the one reason to
  // refuse. The Allow field has to name what is accepted instead.
  Request get = upload(body, kId);
  get.method = "GET";
  const Answer notAllowed = send(get);
  EXPECT_EQ(notAllowed.status, 405);
  EXPECT_TRUE(hasField(notAllowed, "Allow: POST")) << notAllowed.head;
}

TEST_P(ServerLimitsSqliteTest, ContinueIsSentOnlyForAHeadThatPassesItsChecks) {
  startServer(orn::receiver::kNoSizeLimit, 1000, limits());
  const std::string body = report(300);

  RawHttpsConnection accepted(server().port(), caFile());
  accepted.send(headOf(upload(body, kId), "Expect: 100-continue\r\n"));
  // Reads just through the interim answer's blank line. receiveAll here would wait for an end that
  // cannot come, since the server is itself waiting for the body.
  EXPECT_EQ(orn::support::statusOf(accepted.receiveThrough("\r\n\r\n")), 100);
  accepted.send(body);
  EXPECT_EQ(orn::support::statusOf(accepted.receiveAll()), 201);

  Request unknownCode = upload(body, kOtherId);
  // A newly made code has the right form but was not given to the server, so it is refused with
  // 403 as unknown.
  unknownCode.headers["X-Probe-Code"] = orn::receiver::freshUploadCode();
  Request wrongType = upload(body, kOtherId);
  wrongType.headers["Content-Type"] = "text/plain";
  for (const auto& [request, status] : {std::pair{unknownCode, 403}, std::pair{wrongType, 415}}) {
    RawHttpsConnection refused(server().port(), caFile());
    refused.send(headOf(request, "Expect: 100-continue\r\n"));
    EXPECT_EQ(orn::support::statusOf(refused.receiveAll()), status) << "the final answer, at once, with no body sent";
  }
}

TEST_P(ServerLimitsSqliteTest, TheRateNeverRefusesAResendAndRefusalsHaveAnAllowanceOfTheirOwn) {
  // Two a minute applies to good reports and to refusals separately. Good: the first upload and
  // report 'b' pass, and 'c' gets 429. Refused: two wrong digests get 400, and the third gets 429.
  startServer(orn::receiver::kNoSizeLimit, 2, limits());
  const std::string kept = report(100, 'a');
  ASSERT_EQ(send(upload(kept, kId)).status, 201);
  // Two refusals use up the refusals' allowance, not the good reports'.
  for (int i = 0; i < 2; ++i) {
    Request wrongDigest = upload(report(100, 'z'), kOtherId);
    // The digest is well formed but belongs to other bytes, so the refusal comes from comparing it
    // with the body.
    wrongDigest.headers["X-Report-SHA256"] = orn::crypto::sha256Hex("another body");
    EXPECT_EQ(send(wrongDigest).status, 400);
  }
  Request third = upload(report(100, 'z'), kOtherId);
  third.headers["X-Report-SHA256"] = orn::crypto::sha256Hex("another body");
  const Answer overRefusals = send(third);
  EXPECT_EQ(overRefusals.status, 429);
  EXPECT_TRUE(hasField(overRefusals, "Retry-After: ")) << overRefusals.head;

  EXPECT_EQ(send(upload(report(100, 'b'), kOtherId)).status, 201) << "the good reports' allowance was used up";
  const Answer overRate = send(upload(report(100, 'c'), "1c2d3e4f-5a6b-4e8f-9a0b-6a1f0b7e2c4d"));
  EXPECT_EQ(overRate.status, 429);
  EXPECT_TRUE(hasField(overRate, "Retry-After: ")) << overRate.head;
  // Same id and same body as the first upload. Both allowances are used up by now, so a 201 shows
  // that resends are charged to neither.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send(upload(kept, kId)).status, 201) << "a resend of a kept report";
}

TEST_P(ServerLimitsSqliteTest, WhenTheBodiesBeingReadWouldPassTheirMemoryTheAnswerIs503WithRetryAfter) {
  orn::server::HttpsServerSettings settings = limits();
  // The held upload has to outlive the checks made while it waits; at 300 ms it would be closed
  // and its memory freed too early.
  settings.bodySilence = 5s;
  settings.headTimeout = 5s;
  // The held upload declares kLargestReport bytes, which leaves 1000, too few for the 2000 of the
  // second. Only 1000 bytes of the first have arrived by then, so the 503 depends on the declared
  // length being counted, not the bytes received.
  settings.bodyMemory = orn::receiver::kLargestReport + 1000;
  startServer(orn::receiver::kNoSizeLimit, 1000, settings);
  const std::string large = report(orn::receiver::kLargestReport);
  RawHttpsConnection holding(server().port(), caFile());
  holding.send(headOf(upload(large, kId)) + large.substr(0, 1000));
  // Gives the server time to read the first head and set its memory aside before the second upload
  // comes.
  std::this_thread::sleep_for(100ms);

  const Answer busy = send(upload(report(2000), kOtherId));

  EXPECT_EQ(busy.status, 503);
  EXPECT_TRUE(hasField(busy, "Retry-After: 5")) << busy.head;
  holding.send(large.substr(1000));
  EXPECT_EQ(orn::support::statusOf(holding.receiveAll()), 201);
  EXPECT_EQ(send(upload(report(2000), kOtherId)).status, 201) << "the memory was given back";
}

TEST_P(ServerLimitsSqliteTest, ConnectionsPastTheLimitsAreClosedAtOnceAndCounted) {
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t perAddress;
    const char* logged;
  };
  // In the first case both connections come from one address with a per-address limit of 0, and
  // both must get in: 0 does not mean none. In the second the total of 10 is out of reach, so the
  // limit per address is the one that strikes.
  for (const Case& limit : {Case{"in all", 2, 0, "1 connections refused at the connection limit"},
                            Case{"per address", 10, 2, "1 connections refused at the limit per address"}}) {
    SCOPED_TRACE(limit.name);
    orn::server::HttpsServerSettings settings = limits();
    settings.headTimeout = 5s;
    settings.handshakeTimeout = 5s;
    settings.maxConnections = limit.total;
    settings.maxConnectionsPerAddress = limit.perAddress;
    // Each case adds another server to the fixture. From here on lastServer() and the index
    // servers() - 1 are needed, since the default index 0 stays with the first case's server.
    startServer(orn::receiver::kNoSizeLimit, 1000, settings);
    {
      RawHttpsConnection first(lastServer().port(), caFile());
      RawHttpsConnection second(lastServer().port(), caFile());
      // The refusal has to show while the connection is being set up, and `first` and `second`
      // must still be open then. The block's end closes both and frees their places.
      EXPECT_THROW(RawHttpsConnection(lastServer().port(), caFile()), std::runtime_error);
    }
    Answer answer;
    // The server may not have noticed the closes yet. A refused connection makes send return
    // status 0, which leads to another try, up to 50; the first real answer ends the loop.
    for (int i = 0; i < 50 && answer.status == 0; ++i) answer = send(upload(report(100), kId), servers() - 1);
    EXPECT_EQ(answer.status, 201) << "a place is free again once a connection closes";
    lastServer().stop();
    EXPECT_TRUE(logHas(limit.logged));
  }
}

TEST_P(ServerLimitsSqliteTest, ASecondServerOnTheSameAddressIsRefused) {
  startServer(orn::receiver::kNoSizeLimit, 1000, limits());
  const auto secondStore = openStore();
  orn::receiver::ReportServerSettings settings;
  // The port the running server was given, not 0, which would let the system pick a free one and
  // avoid the clash.
  settings.port = server().port();
  settings.identity = identity();
  settings.limits = limits();
  try {
    // The constructor itself must throw, so the failure line after it is reached when both servers
    // listen. An exception of another type is not caught here and fails the test too.
    orn::receiver::ReportServer second(settings, orn::receiver::UploadCodes(codes()), *secondStore, [](const std::string&) {});
    ADD_FAILURE() << "two servers listen on one address";
  } catch (const orn::server::AddressInUse& error) {
    EXPECT_NE(std::string(error.what()).find("address already in use"), std::string::npos) << error.what();
  }
}

TEST_P(ServerLimitsSqliteTest, OnlyTls12WithForwardSecrecyAndAuthenticatedEncryptionAndTls13AreSpoken) {
  startServer(orn::receiver::kNoSizeLimit, 1000, limits());
  const int port = server().port();
  // handshakes() is also false when the connection cannot be made. The two checks expected to
  // succeed show that the server is reachable and its certificate verifies, which gives the
  // refusals after them their meaning.
  EXPECT_TRUE(handshakes(port, caFile(), TLS1_3_VERSION, nullptr));
  EXPECT_TRUE(handshakes(port, caFile(), TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256"));
  EXPECT_FALSE(handshakes(port, caFile(), TLS1_1_VERSION, nullptr));
  // These suites have the same ephemeral key exchange as the accepted ones, for both ECDSA and RSA
  // certificates, so what is refused is the cipher mode and not a lack of forward secrecy.
  EXPECT_FALSE(handshakes(port, caFile(), TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA")) << "CBC with SHA-1";
  EXPECT_FALSE(handshakes(port, caFile(), TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384")) << "CBC";
}

// Stopping: idle connections close at once, an upload in flight is finished and kept, and one that
// does not finish within the drain deadline is closed; the server is gone soon after the deadline.
TEST_P(ServerLimitsSqliteTest, StoppingFinishesTheUploadsInFlightWithinTheDrainDeadline) {
  orn::server::HttpsServerSettings settings = limits();
  // Both deadlines lie far beyond the one-second drain. The stalled upload can then be ended by
  // the stop alone, within the two seconds measured below.
  settings.headTimeout = 5s;
  settings.bodySilence = 5s;
  settings.drainTimeout = 1s;
  startServer(orn::receiver::kNoSizeLimit, 1000, settings);
  const std::string body = report(2000);
  PlainConnection idle(server().port());
  RawHttpsConnection finishing(server().port(), caFile());
  finishing.send(headOf(upload(body, kId)) + body.substr(0, 1000));
  RawHttpsConnection stalled(server().port(), caFile());
  stalled.send(headOf(upload(body, kOtherId)) + body.substr(0, 1000));
  // Both uploads have to be in flight when the stop begins; one whose head had not been read yet
  // might be treated as idle.
  std::this_thread::sleep_for(100ms);

  const auto stopping = Clock::now();
  // stop() does not return before the uploads are finished or cut off, so it runs on a thread of
  // its own while this one sends the rest of the body.
  auto stopped = std::async(std::launch::async, [this] { server().stop(); });
  EXPECT_TRUE(idle.closedWithin(500ms));
  finishing.send(body.substr(1000));
  EXPECT_EQ(orn::support::statusOf(finishing.receiveAll()), 201);
  EXPECT_EQ(stalled.receiveAll(), "");
  // Waits for stop() to return, so the time checked next covers the whole stop, and passes on an
  // exception it may have thrown.
  stopped.get();
  EXPECT_LT(Clock::now() - stopping, 2s);
  EXPECT_TRUE(store().read(kId));
  EXPECT_FALSE(store().read(kOtherId));
}

// Every TEST_P of this suite runs once, with the SQLite backend. GoogleTest includes tests defined
// after this line as well, such as the full-disk one below.
INSTANTIATE_TEST_SUITE_P(Sqlite, ServerLimitsSqliteTest, ::testing::Values(Backend::Sqlite), backendName);

// A store whose disk is full.
class FullDiskStore : public orn::receiver::ReportStore {
 public:
  orn::receiver::StoreOutcome keep(const orn::receiver::ReportToStore&) override {
    // Fails each attempt to keep a report with the exception type that stands for a lack of space.
    // The other methods act as an empty store, so no earlier copy of a report is found.
    throw orn::receiver::StoreOutOfSpace("cannot write to the store: database or disk is full");
  }
  std::optional<orn::receiver::StoredReport> read(std::string_view) override { return std::nullopt; }
  std::vector<orn::receiver::ReportListing> list(std::chrono::sys_time<std::chrono::milliseconds>) override { return {}; }
  std::uint64_t bytesKept() override { return 0; }
  std::string description() const override { return "a full disk"; }
};

TEST_P(ServerLimitsSqliteTest, AFullDiskIs507) {
  // Declared before the server that works on it, so it is destroyed after it. The server is built
  // by hand because startServer would open a real store.
  FullDiskStore full;
  orn::receiver::ReportServerSettings settings;
  settings.port = 0;
  settings.identity = identity();
  settings.limits = limits();
  orn::receiver::ReportServer receiver(settings, orn::receiver::UploadCodes(codes()), full,
                                       [this](const std::string& line) { keepLogLine(line); });
  const std::string body = report(300);
  RawHttpsConnection connection(receiver.port(), caFile());
  connection.send(headOf(upload(body, kId)) + body);

  const std::string answer = connection.receiveAll();

  EXPECT_EQ(orn::support::statusOf(answer), 507) << answer;
  // The answer's status and the reason in the log are checked separately: the client sees 507, and
  // the log line also gives the body's 300 bytes.
  EXPECT_TRUE(logHas("300 bytes: 507 store out of space"));
}

}  // namespace
}  // namespace receiver_test::server_limits
