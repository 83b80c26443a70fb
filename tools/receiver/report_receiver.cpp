/*
 * Answers report uploads on a loopback HTTPS server and keeps those that pass verification. The
 * head of a request is counted and checked for path and method, then the whole request goes to
 * verifyUpload, and an accepted upload is stored before the responder decides on the answer. The
 * server works on threads of its own, so the responder, the uploads and the count share one mutex,
 * which the public methods take as well. The server calls into the handler by reference and
 * therefore has to stop before the handler goes.
 */
#include "receiver/report_receiver.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/json/serialize.h"
#include "receiver/loopback_server.h"

namespace orn::receiver {
namespace {

// Takes the reply by value so that its body and header strings can be moved into the answer.
server::HttpAnswer answerOf(ReceiverReply reply) {
  server::HttpAnswer answer{reply.status, std::move(reply.body), "application/json", {}};
  for (auto& [name, value] : reply.headers) answer.headers.push_back({std::move(name), std::move(value)});
  return answer;
}

server::HttpAnswer refusalAnswer(const Refusal& refusal) { return answerOf({refusal.status, refusalBody(refusal), {}}); }

}  // namespace

struct ReportReceiver::Handler : server::RequestHandler {
  explicit Handler(std::string code) : uploadCodes({std::move(code)}) {}

  std::optional<server::HttpAnswer> checkHead(const server::RequestHead& head) override {
    {
      // Counted as soon as the head is in, so the count is complete by the time the client has its answer.
      const std::lock_guard lock(mutex);
      ++requestCount;
    }
    // The query does not count towards the path. Without a '?', find gives npos and substr returns
    // the whole target.
    if (head.target.substr(0, head.target.find('?')) != kReportPath) return refusalAnswer({404, "no such path"});
    if (head.method != "POST") {
      server::HttpAnswer answer = refusalAnswer({405, "reports are sent with POST"});
      answer.headers.push_back({"Allow", "POST"});
      return answer;
    }
    return std::nullopt;
  }

  // Only requests that checkHead let through with nullopt are meant to get here, so path and
  // method are not looked at again.
  server::HttpAnswer handle(const server::RequestHead& head, std::string body) override {
    auto verdict = verifyUpload(UploadRequest{{head.fieldOr("X-Probe-Code"), head.fieldOr("Content-Type"),
                                               head.fieldOr("X-Report-ID"), head.fieldOr("X-Report-SHA256")},
                                              body},
                                uploadCodes);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) return refusalAnswer(*refusal);
    // A reference into `verdict`, which therefore has to live until the answer is made.
    auto& upload = std::get<ReceivedUpload>(verdict);
    // Only the names are added, so the value of the upload code's header is not kept with them.
    for (const server::HeaderField& field : head.fields) upload.headerNames.push_back(field.name);
    Responder respond;
    {
      // The upload is stored before the responder runs, so uploads() lists it whatever the answer.
      // The responder is copied under the lock and called after its release: it may call uploads()
      // or setResponder() itself, which would deadlock on a mutex still held, and a slow one does
      // not hold up other requests.
      const std::lock_guard lock(mutex);
      uploads.push_back(upload);
      respond = responder;
    }
    return answerOf(respond ? respond(upload) : validReceipt(upload));
  }

  server::HttpAnswer refused(const server::RequestHead*, std::uint64_t, server::ServerRefusal why) override {
    switch (why) {
      case server::ServerRefusal::HeadTooLarge: return refusalAnswer({431, "request head too large"});
      case server::ServerRefusal::BodyTooLarge: return refusalAnswer({413, "request too large"});
      case server::ServerRefusal::Busy: return refusalAnswer({503, "busy; try again later"});
      default: return refusalAnswer({400, "request not understood"});
    }
  }

  const UploadCodes uploadCodes;
  mutable std::mutex mutex;
  // Guarded by mutex:
  Responder responder;
  std::vector<ReceivedUpload> uploads;
  std::size_t requestCount = 0;
};

// handler_ is declared before https_, so it exists when the server is given a reference to it and
// is destroyed after the server.
ReportReceiver::ReportReceiver(const ServerIdentity& identity, std::string uploadCode)
    : handler_(std::make_unique<Handler>(std::move(uploadCode))),
      https_(startLoopbackServer(identity, kLargestReport, *handler_, "report receiver")) {
  port_ = https_->port();
}

// Stopped while handler_ is still whole, because requests in progress use it.
ReportReceiver::~ReportReceiver() { https_->stop(); }

std::string ReportReceiver::endpoint() const { return urlFor(std::string(kReportPath)); }

std::string ReportReceiver::urlFor(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void ReportReceiver::setResponder(Responder responder) {
  const std::lock_guard lock(handler_->mutex);
  handler_->responder = std::move(responder);
}

// Static and public, so that a custom responder can start from the valid receipt and change what
// it needs.
ReceiverReply ReportReceiver::validReceipt(const ReceivedUpload& upload) {
  return ReceiverReply{200, json::dumpCompact(receiptFor(upload)), {}};
}

// Returns a copy made under the lock, which later uploads do not change.
std::vector<ReceivedUpload> ReportReceiver::uploads() const {
  const std::lock_guard lock(handler_->mutex);
  return handler_->uploads;
}

std::size_t ReportReceiver::requestCount() const {
  const std::lock_guard lock(handler_->mutex);
  return handler_->requestCount;
}

}  // namespace orn::receiver
