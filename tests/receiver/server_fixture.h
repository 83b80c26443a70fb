#pragma once
// Report servers on loopback for one test, in front of a store of the test's backend, reached over
// TLS verified against a throwaway CA of the test's own.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "receiver/report_server.h"
#include "receiver/throwaway_ca.h"
#include "store_fixture.h"

namespace receiver_test {

// One request, as a test writes it.
struct Request {
  std::string method = "POST";
  std::string path = "/halvora-probe/api/v1/reports";
  std::map<std::string, std::string> headers;
  std::string body;
};

struct Answer {
  int status = 0;  // 0: no HTTP answer
  std::string body;
  std::string head = {};  // the status line and header fields
};

class ServerTest : public StoreTest {
 protected:
  void SetUp() override;

  // A server on a port of its own, in front of a store at location(); the store limit and rate
  // are the server's settings.
  orn::receiver::ReportServer& startServer(std::uint64_t storeLimit = orn::receiver::kNoSizeLimit,
                                           double reportsPerMinute = 1000,
                                           const orn::server::HttpsServerSettings& limits = quickLimits());
  // The server's limits, with what follows an early answer read for a moment only.
  static orn::server::HttpsServerSettings quickLimits();

  // A well-formed upload of `body` under `reportId` with the first code.
  Request upload(const std::string& body, const std::string& reportId) const;
  // Sends it whole over a connection of its own, with Content-Length.
  Answer send(const Request& request, std::size_t server = 0);

  std::vector<std::string> logLines() const;
  const std::vector<std::string>& codes() const { return codes_; }
  const std::filesystem::path& caFile() const { return ca_->certificateFile(); }
  const orn::receiver::ServerIdentity& identity() const { return identity_; }
  // Keeps a line as the servers' log does.
  void keepLogLine(const std::string& line);
  orn::receiver::ReportServer& server(std::size_t index = 0) { return *servers_.at(index).server; }
  orn::receiver::ReportServer& lastServer() { return *servers_.back().server; }
  std::size_t servers() const { return servers_.size(); }
  orn::receiver::ReportStore& store(std::size_t index = 0) { return *servers_.at(index).store; }

 private:
  struct Running {
    std::unique_ptr<orn::receiver::ReportStore> store;
    std::unique_ptr<orn::receiver::ReportServer> server;
  };
  std::vector<std::string> codes_;
  std::unique_ptr<orn::receiver::ThrowawayCa> ca_;
  orn::receiver::ServerIdentity identity_;
  mutable std::mutex logMutex_;
  std::vector<std::string> log_;
  std::vector<Running> servers_;
};

}  // namespace receiver_test
