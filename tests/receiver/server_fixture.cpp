/*
 * Starts report servers, each in front of its own store, and plays the client against them. SetUp
 * has to run first: the upload codes, the CA and the server identity it makes are used by
 * startServer, upload and send. A request built by upload is written out as HTTP text in send,
 * goes over a fresh TLS connection, and comes back split into status, body and head. The servers'
 * log lines and the test's reads of them meet in one vector, under a mutex.
 */
#include "server_fixture.h"

#include "platform/crypto/sha256.h"
#include "receiver/upload_verification.h"
#include "support/raw_https.h"

namespace receiver_test {

void ServerTest::SetUp() {
  StoreTest::SetUp();
  codes_ = {orn::receiver::freshUploadCode(), orn::receiver::freshUploadCode()};
  ca_ = std::make_unique<orn::receiver::ThrowawayCa>(folder(), "test");
  identity_ = ca_->issueServerIdentity();
}

orn::receiver::ReportServer& ServerTest::startServer(std::uint64_t storeLimit, double reportsPerMinute,
                                                    const orn::server::HttpsServerSettings& limits) {
  Running running;
  running.store = openStore(storeLimit);
  orn::receiver::ReportServerSettings settings;
  settings.port = 0;
  settings.identity = identity_;
  settings.reportsPerMinute = reportsPerMinute;
  settings.limits = limits;
  running.server = std::make_unique<orn::receiver::ReportServer>(
      settings, orn::receiver::UploadCodes(codes_), *running.store, [this](const std::string& line) { keepLogLine(line); });
  // Moving a Running moves its two pointers and not the objects behind them, so the reference
  // returned here and the store the server works on stay valid as the vector grows.
  servers_.push_back(std::move(running));
  return *servers_.back().server;
}

orn::server::HttpsServerSettings ServerTest::quickLimits() {
  orn::server::HttpsServerSettings limits;
  limits.lingerTimeout = std::chrono::milliseconds(200);
  return limits;
}

Request ServerTest::upload(const std::string& body, const std::string& reportId) const {
  return Request{"POST",
                 "/halvora-probe/api/v1/reports",
                 {{"Content-Type", "application/json"},
                  {"X-Probe-Code", codes_[0]},
                  {"X-Report-ID", reportId},
                  {"X-Report-SHA256", orn::crypto::sha256Hex(body)}},
                 body};
}

Answer ServerTest::send(const Request& request, std::size_t server) {
  std::string text = request.method + " " + request.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : request.headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n";
  try {
    // A server index out of range throws std::out_of_range, which is no runtime_error: it reaches
    // the test instead of turning into status 0.
    orn::support::RawHttpsConnection connection(servers_.at(server).server->port(), caFile());
    try {
      connection.send(text + request.body);
    } catch (const std::runtime_error&) {
      // Answered before the whole request was taken: the answer is still there to read.
    }
    const std::string answer = connection.receiveAll();
    const std::size_t headEnd = answer.find("\r\n\r\n");
    // Without a blank line in the answer headEnd is npos, and head takes the whole text.
    return Answer{orn::support::statusOf(answer), orn::support::bodyOf(answer), answer.substr(0, headEnd)};
  } catch (const std::runtime_error&) {
    return Answer{};
  }
}

void ServerTest::keepLogLine(const std::string& line) {
  const std::lock_guard lock(logMutex_);
  log_.push_back(line);
}

std::vector<std::string> ServerTest::logLines() const {
  const std::lock_guard lock(logMutex_);
  return log_;
}

}  // namespace receiver_test
