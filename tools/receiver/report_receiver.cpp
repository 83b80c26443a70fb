#include "receiver/report_receiver.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "platform/json/serialize.h"
#include "receiver/broken_pipe.h"

namespace orn::receiver {
namespace {

constexpr const char* kJson = "application/json";

// The fields the client sent: cpp-httplib adds the peer's and its own address among them.
std::vector<std::string> headerNamesSent(const httplib::Request& request) {
  constexpr std::array<std::string_view, 4> kAddedByServer = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) {
    if (std::ranges::find(kAddedByServer, name) == kAddedByServer.end()) names.push_back(name);
  }
  return names;
}

void answer(httplib::Response& response, const ReceiverReply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  response.set_content(reply.body, kJson);
}

}  // namespace

struct ReportReceiver::Server {
  Server(const ServerIdentity& identity, std::string code)
      : https(identity.certificateFile.c_str(), identity.privateKeyFile.c_str()), uploadCodes({std::move(code)}) {}

  void handleUpload(const httplib::Request& request, httplib::Response& response) {
    const std::string code = request.get_header_value("X-Probe-Code");
    const std::string contentType = request.get_header_value("Content-Type");
    const std::string reportId = request.get_header_value("X-Report-ID");
    const std::string digest = request.get_header_value("X-Report-SHA256");
    auto verdict = verifyUpload(UploadRequest{{code, contentType, reportId, digest}, request.body}, uploadCodes);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) {
      answer(response, ReceiverReply{refusal->status, refusalBody(*refusal), {}});
      return;
    }
    auto& upload = std::get<ReceivedUpload>(verdict);
    upload.headerNames = headerNamesSent(request);
    Responder respond;
    {
      const std::lock_guard lock(mutex);
      uploads.push_back(upload);
      respond = responder;
    }
    answer(response, respond ? respond(upload) : validReceipt(upload));
  }

  httplib::SSLServer https;
  const UploadCodes uploadCodes;
  std::thread listener;
  mutable std::mutex mutex;
  // Guarded by mutex:
  Responder responder;
  std::vector<ReceivedUpload> uploads;
  std::size_t requestCount = 0;
};

ReportReceiver::ReportReceiver(const ServerIdentity& identity, std::string uploadCode)
    : server_(std::make_unique<Server>(identity, std::move(uploadCode))) {
  httplib::SSLServer& https = server_->https;
  if (!https.is_valid()) throw std::runtime_error("report receiver: the certificate or key cannot be loaded");
  https.set_payload_max_length(kLargestReport);
  // Counted before routing, so the count is complete by the time the client has its answer.
  https.set_pre_routing_handler([server = server_.get()](const httplib::Request&, httplib::Response&) {
    const std::lock_guard lock(server->mutex);
    ++server->requestCount;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const std::string path(kReportPath);
  https.Post(path, [server = server_.get()](const httplib::Request& request, httplib::Response& response) {
    server->handleUpload(request, response);
  });
  const auto notAllowed = [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Allow", "POST");
    answer(response, ReceiverReply{405, refusalBody(Refusal{405, "reports are sent with POST"}), {}});
  };
  https.Get(path, notAllowed).Put(path, notAllowed).Patch(path, notAllowed).Delete(path, notAllowed);

  port_ = https.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("report receiver: cannot listen on 127.0.0.1");
  server_->listener = std::thread([&https] {
    blockBrokenPipeSignals();
    https.listen_after_bind();
  });
  // The socket already queues connections; waiting for the loop makes a stop right after
  // construction reach it (a stop before the loop runs would be lost).
  while (!https.is_running()) std::this_thread::yield();
}

ReportReceiver::~ReportReceiver() {
  server_->https.stop();
  if (server_->listener.joinable()) server_->listener.join();
}

std::string ReportReceiver::endpoint() const { return urlFor(std::string(kReportPath)); }

std::string ReportReceiver::urlFor(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void ReportReceiver::setResponder(Responder responder) {
  const std::lock_guard lock(server_->mutex);
  server_->responder = std::move(responder);
}

ReceiverReply ReportReceiver::validReceipt(const ReceivedUpload& upload) {
  return ReceiverReply{200, json::dumpCompact(receiptFor(upload)), {}};
}

std::vector<ReceivedUpload> ReportReceiver::uploads() const {
  const std::lock_guard lock(server_->mutex);
  return server_->uploads;
}

std::size_t ReportReceiver::requestCount() const {
  const std::lock_guard lock(server_->mutex);
  return server_->requestCount;
}

}  // namespace orn::receiver
