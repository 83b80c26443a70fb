#include "receiver/report_relay.h"

#include <curl/curl.h>
#include <httplib.h>
#include <openssl/x509.h>
#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace orn::receiver {
namespace {

constexpr const char* kJson = "application/json";
constexpr int kBadGateway = 502;
constexpr time_t kConnectTimeoutSeconds = 30;
constexpr time_t kExchangeTimeoutSeconds = 90;
constexpr std::size_t kLargestRequest = 8 * 1024 * 1024;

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

struct ReceiverAddress {
  std::string host;
  int port = 0;
  std::string path;  // without the query
};

struct CurlUrlRelease {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string copy(text);
  curl_free(text);
  return copy;
}

ReceiverAddress addressOf(const std::string& receiverUrl) {
  const std::unique_ptr<CURLU, CurlUrlRelease> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, receiverUrl.c_str(), 0) != CURLUE_OK ||
      urlPart(url.get(), CURLUPART_SCHEME) != "https") {
    throw std::invalid_argument("the receiver's endpoint is not an https URL");
  }
  ReceiverAddress address;
  address.host = urlPart(url.get(), CURLUPART_HOST);
  // A literal IPv6 address comes in brackets, which the connection does not take.
  if (address.host.size() > 2 && address.host.front() == '[') address.host = address.host.substr(1, address.host.size() - 2);
  address.port = std::stoi(urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT));
  address.path = urlPart(url.get(), CURLUPART_PATH);
  if (address.host.empty()) throw std::invalid_argument("the receiver's endpoint names no host");
  return address;
}

// The system's trusted CAs and those of `extraCaFile`.
X509_STORE* trustStore(const std::string& extraCaFile) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) throw std::runtime_error("relay: cannot make a trust store");
  X509_STORE_set_default_paths(store);
  if (!extraCaFile.empty() && X509_STORE_load_locations(store, extraCaFile.c_str(), nullptr) != 1) {
    X509_STORE_free(store);
    throw std::runtime_error("relay: " + extraCaFile + " holds no CA certificate");
  }
  return store;
}

// See report_receiver.cpp: a peer that hangs up must not end the process.
void blockBrokenPipeSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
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
    httplib::SSLClient client(receiver.host, receiver.port);
    client.set_ca_cert_store(trustStore(extraCaFile));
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
    httplib::Response answer;
    httplib::Error error = httplib::Error::Success;
    if (!client.send(forwarded, answer, error)) {
      response.status = kBadGateway;
      response.set_content(std::string(R"({"ok":false,"error":"the receiver cannot be reached: )") +
                               httplib::to_string(error) + "\"}",
                           kJson);
      return;
    }
    {
      const std::lock_guard lock(mutex);
      reports.push_back({request.get_header_value("X-Report-ID"), request.body, answer.status});
    }
    response.status = answer.status;
    for (const auto& [name, value] : endToEndHeaders(answer.headers)) {
      if (strcasecmp(name.c_str(), "Content-Type") != 0) response.headers.emplace(name, value);
    }
    response.set_content(answer.body, answer.get_header_value("Content-Type"));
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
  X509_STORE_free(trustStore(extraCaFile));  // a CA file that cannot serve fails now, not at the upload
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
