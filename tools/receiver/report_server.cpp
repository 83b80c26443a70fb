#include "receiver/report_server.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/crypto/sha256.h"
#include "platform/json/serialize.h"
#include "receiver/bind_failure.h"
#include "receiver/broken_pipe.h"
#include "receiver/rate_limit.h"
#include "receiver/upload_verification.h"

namespace orn::receiver {
namespace {

constexpr const char* kJson = "application/json";

// The SHA-256 of a body, worked out on a thread of its own while the store writes the body (on
// the calling thread at first use when no thread can be made).
class BodyDigest {
 public:
  explicit BodyDigest(std::string_view body)
      : computing_(std::async(std::launch::async | std::launch::deferred,
                              [body] { return crypto::sha256Hex(body); })) {}
  const std::string& hex() {
    if (!hex_) hex_ = computing_.get();
    return *hex_;
  }

 private:
  std::future<std::string> computing_;
  std::optional<std::string> hex_;
};

std::string utcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds));
  return std::string(text, length) + fraction;
}

std::optional<std::uint64_t> declaredLength(const httplib::Request& request) {
  if (!request.has_header("Content-Length")) return std::nullopt;
  const std::string text = request.get_header_value("Content-Length");
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

bool isChunked(const httplib::Request& request) {
  return request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
}

void answer(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, kJson);
}

std::string reasonFor(int status) {
  switch (status) {
    case 404: return "no such path: reports go to " + std::string(kReportPath);
    case 405: return "reports are sent with POST";
    case 413: return "request too large";
    case 414: return "request line too long";
    default: return "request not understood";
  }
}

}  // namespace

struct ReportServer::Server {
  Server(const ReportServerSettings& settings, UploadCodes uploadCodes, ReportStore& reportStore, ReportLog reportLog)
      : https(settings.identity.certificateFile.c_str(), settings.identity.privateKeyFile.c_str()),
        codes(std::move(uploadCodes)),
        rate(settings.reportsPerMinute),
        store(reportStore),
        log(std::move(reportLog)) {}

  // One report offered: what the log line says of it.
  struct Offer {
    std::string peer;
    std::string reportId = "-";
    std::uint64_t bytes = 0;
  };

  void refuse(httplib::Response& response, const Offer& offer, const Refusal& refusal) {
    answer(response, refusal.status, refusalBody(refusal));
    record(offer, refusal.status, refusal.reason);
  }

  void record(const Offer& offer, int status, const std::string& outcome) {
    log(utcNow() + " " + offer.peer + " " + offer.reportId + " " + std::to_string(offer.bytes) +
        " bytes: " + std::to_string(status) + " " + outcome);
  }

  void handleUpload(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& read) {
    Offer offer{request.remote_addr};
    const std::string code = request.get_header_value("X-Probe-Code");
    const std::string contentType = request.get_header_value("Content-Type");
    const std::string reportId = request.get_header_value("X-Report-ID");
    const std::string digest = request.get_header_value("X-Report-SHA256");
    if (isLowerCaseUuid(reportId)) offer.reportId = reportId;
    const std::optional<std::uint64_t> declared = declaredLength(request);
    offer.bytes = declared.value_or(0);

    if (!declared && !isChunked(request)) return refuse(response, offer, {411, "a report needs Content-Length"});
    if (declared) {
      // Refused before a byte of the body is read; the connection closes after the answer.
      if (auto tooLarge = checkReportSize(*declared); tooLarge && tooLarge->status == 413) {
        return refuse(response, offer, *tooLarge);
      }
    }
    std::optional<Refusal> refusal;
    const auto admitted = checkUploadHeaders(UploadHeaders{code, contentType, reportId, digest}, *codes.get());
    if (const auto* headerRefusal = std::get_if<Refusal>(&admitted)) {
      refusal = *headerRefusal;
    } else if (!rate.admit(std::get<std::size_t>(admitted), PerCodeRateLimit::Clock::now())) {
      refusal = Refusal{429, "too many reports for this upload code; try again later"};
    }

    // The body is read even for a refusal, so that the client reads the answer instead of a reset
    // connection; it is only kept for a report that passed so far.
    std::string body;
    if (!refusal) body.reserve(declared.value_or(0));
    std::uint64_t received = 0;
    bool tooLarge = false;
    const bool whole = read([&](const char* data, std::size_t length) {
      received += length;
      if (received > kLargestReport) {
        tooLarge = true;
        return false;
      }
      if (!refusal) body.append(data, length);
      return true;
    });
    offer.bytes = received;
    if (refusal) return refuse(response, offer, *refusal);
    if (tooLarge) return refuse(response, offer, *checkReportSize(received));
    if (!whole) return refuse(response, offer, {400, "the body broke off"});
    if (auto wrongSize = checkReportSize(received)) return refuse(response, offer, *wrongSize);

    // A new report is committed only once its digest matches; any other answer waits for the
    // digest too, so that a body that does not match is refused whatever the store holds.
    BodyDigest actual(body);
    const auto digestMatches = [&] { return !checkBodyDigest(actual.hex(), digest); };
    StoreOutcome outcome;
    try {
      outcome = store.keep(ReportToStore{reportId, digest, body, digestMatches});
    } catch (const StoreFailure& failure) {
      answer(response, 503, refusalBody({503, "the report store failed; try again later"}));
      record(offer, 503, std::string("store failed: ") + failure.what());
      return;
    }
    if (auto wrongDigest = checkBodyDigest(actual.hex(), digest)) return refuse(response, offer, *wrongDigest);
    answerKept(response, offer, outcome);
  }

  void answerKept(httplib::Response& response, const Offer& offer, const StoreOutcome& outcome) {
    switch (outcome.verdict) {
      case StoreVerdict::Stored:
      case StoreVerdict::AlreadyStored:
        answer(response, 201, json::dumpCompact(receiptFor(outcome.reportId, outcome.sha256, outcome.bytes)));
        record(offer, 201, outcome.verdict == StoreVerdict::Stored ? "stored" : "already stored");
        return;
      case StoreVerdict::DifferentDigest:
        return refuse(response, offer, {409, "another report was received under this X-Report-ID"});
      case StoreVerdict::Full:
        return refuse(response, offer, {507, "the report store is full"});
      case StoreVerdict::Withdrawn:  // the digest did not match: refused above
        return;
    }
  }

  httplib::SSLServer https;
  CurrentUploadCodes codes;
  PerCodeRateLimit rate;
  ReportStore& store;
  const ReportLog log;
  int port = 0;
  std::mutex stopping;
  std::thread listener;
};

ReportServer::ReportServer(const ReportServerSettings& settings, UploadCodes codes, ReportStore& store, ReportLog log)
    : server_(std::make_unique<Server>(settings, std::move(codes), store, std::move(log))) {
  httplib::SSLServer& https = server_->https;
  if (!https.is_valid()) throw std::invalid_argument("the certificate or key cannot be loaded");
  // One report per connection, as the probe sends them: no worker waits on an idle connection.
  https.set_keep_alive_max_count(1);
  https.set_payload_max_length(kLargestReport);
  const std::string path(kReportPath);
  https.Post(path, [server = server_.get()](const httplib::Request& request, httplib::Response& response,
                                            const httplib::ContentReader& read) {
    server->handleUpload(request, response, read);
  });
  const auto notAllowed = [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Allow", "POST");
    answer(response, 405, refusalBody({405, reasonFor(405)}));
  };
  https.Get(path, notAllowed).Put(path, notAllowed).Patch(path, notAllowed).Delete(path, notAllowed);
  https.Options(path, notAllowed);
  // Whatever else goes wrong (another path, a request the server cannot parse) is answered in JSON.
  https.set_error_handler(httplib::Server::Handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      answer(response, response.status, refusalBody({response.status, reasonFor(response.status)}));
    }
  }));

  if (settings.port == 0) {
    server_->port = https.bind_to_any_port(settings.host);
  } else if (https.bind_to_port(settings.host, settings.port)) {
    server_->port = settings.port;
  }
  if (server_->port <= 0) {
    throw std::runtime_error("cannot listen on " + settings.host + " port " + std::to_string(settings.port) + ": " +
                             whyCannotBind(settings.host, settings.port));
  }
  server_->listener = std::thread([&https] {
    blockBrokenPipeSignals();
    https.listen_after_bind();
  });
  // A stop right after construction must reach the loop: wait until it runs.
  while (!https.is_running()) std::this_thread::yield();
}

ReportServer::~ReportServer() { stop(); }

int ReportServer::port() const noexcept { return server_->port; }

CurrentUploadCodes& ReportServer::uploadCodes() noexcept { return server_->codes; }

void ReportServer::stop() {
  const std::lock_guard lock(server_->stopping);
  if (!server_->listener.joinable()) return;
  server_->https.stop();
  server_->listener.join();
}

}  // namespace orn::receiver
