#include "receiver/report_relay.h"

#include <httplib.h>
#include <openssl/x509.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "receiver/broken_pipe.h"
#include "receiver/receiver_address.h"
#include "receiver/trust_store.h"

namespace orn::receiver {
namespace {

constexpr const char* kJson = "application/json";
constexpr int kBadGateway = 502;
constexpr time_t kConnectTimeoutSeconds = 30;
constexpr time_t kExchangeTimeoutSeconds = 90;
constexpr std::size_t kLargestRequest = 8 * 1024 * 1024;
// Enough of an answer to judge it as a receipt (the probe reads no more than 4096 bytes of one).
constexpr std::size_t kLongestAnswerKept = 4097;

// Headers that belong to one connection, or that the HTTP library adds of its own (the remote and
// local addresses), rather than to the request: each side of the relay has its own.
constexpr std::array<std::string_view, 15> kConnectionHeaders{
    "Host",          "Content-Length",    "Connection",  "Keep-Alive",  "Proxy-Connection",
    "Transfer-Encoding", "TE",            "Trailer",     "Upgrade",     "Expect",
    "Proxy-Authorization", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",  "LOCAL_PORT"};

bool isConnectionHeader(const std::string& name) {
  return std::ranges::any_of(kConnectionHeaders, [&name](std::string_view header) {
    return name.size() == header.size() && strncasecmp(name.data(), header.data(), header.size()) == 0;
  });
}

httplib::Headers endToEndHeaders(const httplib::Headers& headers) {
  httplib::Headers kept;
  for (const auto& [name, value] : headers) {
    if (!isConnectionHeader(name)) kept.emplace(name, value);
  }
  return kept;
}

}  // namespace

struct ReportRelay::Server {
  Server(const ServerIdentity& identity, ReceiverAddress address, std::string caFile)
      : https(identity.certificateFile.c_str(), identity.privateKeyFile.c_str()),
        receiver(std::move(address)),
        extraCaFile(std::move(caFile)) {}

  void relay(const httplib::Request& request, httplib::Response& response) {
    if (request.path != receiver.path) {
      response.status = 404;
      response.set_content(R"({"ok":false,"error":"the relay forwards reports only"})", kJson);
      return;
    }
    RelayedReport record{request.get_header_value("X-Report-ID"), request.get_header_value("X-Report-SHA256"),
                         request.body, 0, {}, std::nullopt};
    httplib::Response answer;
    if (const std::optional<ReachFailure> failure = forward(request, answer)) {
      record.failure = failure;
      keep(std::move(record));
      response.status = kBadGateway;
      response.set_content(R"({"ok":false,"error":"the relay could not reach the receiver"})", kJson);
      return;
    }
    record.status = answer.status;
    record.answer = answer.body.substr(0, kLongestAnswerKept);
    keep(std::move(record));
    response.status = answer.status;
    for (const auto& [name, value] : endToEndHeaders(answer.headers)) {
      if (strcasecmp(name.c_str(), "Content-Type") != 0) response.headers.emplace(name, value);
    }
    response.set_content(answer.body, answer.get_header_value("Content-Type"));
  }

  // Sends the request on to the receiver over verified TLS; why no answer came, if none did.
  std::optional<ReachFailure> forward(const httplib::Request& request, httplib::Response& answer) const {
    httplib::SSLClient client(receiver.host, receiver.port);
    try {
      client.set_ca_cert_store(trustStore(extraCaFile).release());
    } catch (const std::exception& error) {
      return ReachFailure{ReachProblem::UntrustedCertificate, error.what()};
    }
    client.enable_server_certificate_verification(true);
    client.set_follow_location(false);
    client.set_decompress(false);
    client.set_url_encode(false);
    client.set_connection_timeout(kConnectTimeoutSeconds);
    client.set_read_timeout(kExchangeTimeoutSeconds);
    client.set_write_timeout(kExchangeTimeoutSeconds);

    httplib::Request forwarded;
    forwarded.method = request.method;
    forwarded.path = request.target;
    forwarded.headers = endToEndHeaders(request.headers);
    forwarded.body = request.body;
    httplib::Error error = httplib::Error::Success;
    if (client.send(forwarded, answer, error)) return std::nullopt;
    return failureOf(error, client.get_openssl_verify_result());
  }

  ReachFailure failureOf(httplib::Error error, long verifyResult) const {
    const std::string where = hostAndPort(receiver);
    switch (error) {
      case httplib::Error::Connection:
        return {ReachProblem::NoConnection, "the relay could not connect to " + where};
      case httplib::Error::ConnectionTimeout:
        return {ReachProblem::TimedOut, "the connection to " + where + " timed out"};
      case httplib::Error::SSLServerVerification:
        return {ReachProblem::UntrustedCertificate,
                "the receiver's certificate is not trusted (" +
                    std::string(verifyResult != X509_V_OK ? X509_verify_cert_error_string(verifyResult)
                                                          : "it does not name " + receiver.host) +
                    ")"};
      case httplib::Error::SSLConnection:
        return {ReachProblem::Handshake, "the TLS handshake with " + where + " failed"};
      case httplib::Error::Read:
        return {ReachProblem::Exchange, "the receiver's answer did not arrive whole within " +
                                            std::to_string(kExchangeTimeoutSeconds) + " s"};
      case httplib::Error::Write:
        return {ReachProblem::Exchange, "the connection to " + where + " broke while the report was sent"};
      default:
        return {ReachProblem::Exchange, "the exchange with " + where + " failed (" + httplib::to_string(error) + ")"};
    }
  }

  void keep(RelayedReport record) {
    const std::lock_guard lock(mutex);
    reports.push_back(std::move(record));
  }

  httplib::SSLServer https;
  const ReceiverAddress receiver;
  const std::string extraCaFile;
  int port = 0;
  std::thread listener;
  mutable std::mutex mutex;
  std::vector<RelayedReport> reports;  // guarded by mutex
};

ReportRelay::ReportRelay(const std::string& receiverUrl, const std::string& extraCaFile)
    : ca_(directory_.path(), "relay") {
  ReceiverAddress address = addressOf(receiverUrl);
  static_cast<void>(trustStore(extraCaFile));  // a CA file that cannot serve fails now, not at the upload
  server_ = std::make_unique<Server>(ca_.issueServerIdentity(), std::move(address), extraCaFile);
  httplib::SSLServer& https = server_->https;
  if (!https.is_valid()) throw std::runtime_error("relay: the certificate or key cannot be loaded");
  https.set_payload_max_length(kLargestRequest);
  https.Post(".*", [server = server_.get()](const httplib::Request& request, httplib::Response& response) {
    server->relay(request, response);
  });
  server_->port = https.bind_to_any_port("127.0.0.1");
  if (server_->port <= 0) throw std::runtime_error("relay: cannot listen on 127.0.0.1");
  server_->listener = std::thread([&https] {
    blockBrokenPipeSignals();
    https.listen_after_bind();
  });
  while (!https.is_running()) std::this_thread::yield();
}

ReportRelay::~ReportRelay() {
  server_->https.stop();
  if (server_->listener.joinable()) server_->listener.join();
}

std::string ReportRelay::endpoint() const {
  return "https://127.0.0.1:" + std::to_string(server_->port) + server_->receiver.path;
}

std::vector<RelayedReport> ReportRelay::reports() const {
  const std::lock_guard lock(server_->mutex);
  return server_->reports;
}

}  // namespace orn::receiver
