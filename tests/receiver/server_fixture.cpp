#include "server_fixture.h"

#include "platform/crypto/sha256.h"
#include "receiver/upload_verification.h"

namespace receiver_test {

void ServerTest::SetUp() {
  StoreTest::SetUp();
  codes_ = {orn::receiver::freshUploadCode(), orn::receiver::freshUploadCode()};
  ca_ = std::make_unique<orn::receiver::ThrowawayCa>(folder(), "test");
  identity_ = ca_->issueServerIdentity();
}

orn::receiver::ReportServer& ServerTest::startServer(std::uint64_t storeLimit, double reportsPerMinute) {
  Running running;
  running.store = openStore(storeLimit);
  orn::receiver::ReportServerSettings settings;
  settings.port = 0;
  settings.identity = identity_;
  settings.reportsPerMinute = reportsPerMinute;
  running.server = std::make_unique<orn::receiver::ReportServer>(
      settings, orn::receiver::UploadCodes(codes_), *running.store, [this](const std::string& line) {
        const std::lock_guard lock(logMutex_);
        log_.push_back(line);
      });
  servers_.push_back(std::move(running));
  return *servers_.back().server;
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
  httplib::SSLClient client("127.0.0.1", servers_.at(server).server->port());
  client.set_ca_cert_path(caFile().c_str());
  client.enable_server_certificate_verification(true);
  httplib::Request sent;
  sent.method = request.method;
  sent.path = request.path;
  for (const auto& [name, value] : request.headers) sent.headers.emplace(name, value);
  sent.body = request.body;
  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  if (!client.send(sent, response, error)) return Answer{};
  return Answer{response.status, response.body};
}

std::vector<std::string> ServerTest::logLines() const {
  const std::lock_guard lock(logMutex_);
  return log_;
}

}  // namespace receiver_test
