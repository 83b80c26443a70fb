/*
 * Receives reports over HTTPS, holds each upload code to a rate, and has a store keep what passes.
 * The head is judged before the body; with the body in, its digest is computed beside the store's
 * writing, and the store commits only on a match. Each verdict on an upload becomes an answer and,
 * along that path, a log line. Two limiters count by code, one for new reports and one for
 * refusals, so neither uses up the other's allowance. The codes can be replaced while requests
 * run, so they are fetched again once the body is in.
 */
#include "receiver/report_server.h"

#include <strings.h>

#include <cstdio>
#include <ctime>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/crypto/sha256.h"
#include "platform/json/serialize.h"
#include "receiver/rate_limit.h"
#include "receiver/upload_verification.h"

namespace orn::receiver {
namespace {

using server::HttpAnswer;
using server::RequestHead;
using server::ServerRefusal;

// The SHA-256 of a body, worked out on a thread of its own while the store writes the body (on
// the calling thread at first use when no thread can be made).
class BodyDigest {
 public:
  // Only a view is captured, so the bytes have to outlive this object and stay unchanged. A future
  // from std::async waits in its destructor for a task running on its own thread, so that thread
  // does not outlast the object.
  explicit BodyDigest(std::string_view body)
      : computing_(std::async(std::launch::async | std::launch::deferred,
                              [body] { return crypto::sha256Hex(body); })) {}
  // Waits for the digest if it is not ready. A future gives its value once, so it is kept for
  // later calls. For one thread at a time.
  const std::string& hex() {
    if (!hex_) hex_ = computing_.get();
    return *hex_;
  }

 private:
  std::future<std::string> computing_;
  std::optional<std::string> hex_;
};

// Seconds and milliseconds come from one reading of the clock, so they belong together. A count of
// 1,000,000,007 ms leaves 7 after the division by 1000, written as ".007Z".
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

server::HttpAnswer refusalAnswer(const Refusal& refusal) { return HttpAnswer{refusal.status, refusalBody(refusal), "application/json", {}}; }

// An absent header and "identity" in any case both mean an unencoded body. The size is checked
// first, so exactly 8 characters are compared.
bool isIdentity(std::string_view encoding) {
  return encoding.empty() || (encoding.size() == 8 && strncasecmp(encoding.data(), "identity", 8) == 0);
}

// Refusals that say something about the client rather than about the server.
bool countsAgainstRefusals(int status) { return status != 503 && status != 507 && status != 429; }

}  // namespace

struct ReportServer::Handler : server::RequestHandler {
  Handler(const ReportServerSettings& settings, UploadCodes uploadCodes, ReportStore& reportStore, ReportLog reportLog)
      : codes(std::move(uploadCodes)),
        good(settings.reportsPerMinute),
        refusals(settings.reportsPerMinute),
        retryAfterBusy(settings.limits.retryAfter),
        store(reportStore),
        log(std::move(reportLog)) {}

  // One report offered: what the log line says of it.
  struct Offer {
    std::string peer;
    std::string reportId = "-";
    std::uint64_t bytes = 0;
    std::optional<std::size_t> code;  // which of the codes it carried
  };

  static bool isUpload(const RequestHead& head) {
    return head.method == "POST" && server::pathOfTarget(head.target) == kReportPath;
  }

  Offer offerOf(const RequestHead& head, const UploadCodes& uploadCodes) const {
    Offer offer;
    offer.peer = head.peer;
    // Text from the client gets into the log only if it has the form of a lower-case UUID;
    // otherwise the "-" stays.
    if (const std::string_view id = head.fieldOr("X-Report-ID"); isLowerCaseUuid(id)) offer.reportId = std::string(id);
    // A chunked request declares no length and counts as 0 until handle() puts in the real size.
    offer.bytes = head.contentLength.value_or(0);
    // Stays empty for an unknown code, and refuse() then has no code to charge a refusal to.
    offer.code = uploadCodes.match(head.fieldOr("X-Probe-Code"));
    return offer;
  }

  std::optional<HttpAnswer> checkHead(const RequestHead& head) override {
    // A wrong path or method is answered directly, past refuse(), so it is neither logged nor
    // counted against a code.
    if (server::pathOfTarget(head.target) != kReportPath) {
      return refusalAnswer({404, "no such path: reports go to " + std::string(kReportPath)});
    }
    if (head.method != "POST") {
      HttpAnswer answer = refusalAnswer({405, "reports are sent with POST"});
      answer.headers.push_back({"Allow", "POST"});
      return answer;
    }
    // One set of codes is held for the whole check, so the code matched for the log and the code
    // checked below come from the same set even if the codes are replaced meanwhile.
    const auto uploadCodes = codes.get();
    const Offer offer = offerOf(head, *uploadCodes);
    if (!isIdentity(head.fieldOr("Content-Encoding"))) {
      return refuse(offer, {415, "a report is sent as it is, without Content-Encoding"});
    }
    // A chunked body is let through without a length; handle() checks its size when it is whole.
    if (!head.contentLength && !head.chunked) return refuse(offer, {411, "a report needs Content-Length"});
    if (head.contentLength) {
      if (auto wrongSize = checkReportSize(*head.contentLength)) return refuse(offer, *wrongSize);
    }
    const auto admitted = checkUploadHeaders(UploadHeaders{head.fieldOr("X-Probe-Code"), head.fieldOr("Content-Type"),
                                                           head.fieldOr("X-Report-ID"), head.fieldOr("X-Report-SHA256")},
                                             *uploadCodes);
    if (const auto* refusal = std::get_if<Refusal>(&admitted)) return refuse(offer, *refusal);
    return std::nullopt;
  }

  HttpAnswer handle(const RequestHead& head, std::string body) override {
    // The code is matched again against the current set, because checkHead's result is not handed
    // on.
    Offer offer = offerOf(head, *codes.get());
    offer.bytes = body.size();
    if (!offer.code) return refuse(offer, {403, "unknown upload code"});  // replaced while the body came
    if (auto wrongSize = checkReportSize(body.size())) return refuse(offer, *wrongSize);
    const std::string digest(head.fieldOr("X-Report-SHA256"));
    const std::string reportId(head.fieldOr("X-Report-ID"));

    // A new report is committed only once its digest matches; any other answer waits for the
    // digest too, so that a body that does not match is refused whatever the store holds.
    BodyDigest actual(body);
    const auto now = PerCodeRateLimit::Clock::now();
    // A place in the code's allowance is taken before the store is tried, so uploads running side
    // by side cannot pass the limit together. It is given back below whenever no new report was
    // stored: a resend or a failed write costs the code nothing.
    if (!good.admit(*offer.code, now)) return answerOverRate(offer, reportId, digest, actual, now);
    StoreOutcome outcome;
    try {
      // The store calls the function to learn whether it may commit. checkBodyDigest gives a
      // refusal on a mismatch and nothing on a match, hence the negation; the call waits for the
      // digest if need be.
      outcome = store.keep(ReportToStore{reportId, digest, body, [&] { return !checkBodyDigest(actual.hex(), digest); }});
    } catch (const StoreOutOfSpace& full) {
      good.giveBack(*offer.code);
      // The details of the failure go to the log only; the client gets a general text.
      record(offer, 507, std::string("store out of space: ") + full.what());
      return refusalAnswer({507, "the report store is full"});
    } catch (const StoreFailure& failure) {
      good.giveBack(*offer.code);
      record(offer, 503, std::string("store failed: ") + failure.what());
      return busy({503, "the report store failed; try again later"});
    }
    if (outcome.verdict != StoreVerdict::Stored) good.giveBack(*offer.code);
    // Comes before the store's verdict is looked at: a damaged body sent under an ID already in
    // use gets the 400 for its digest, not the 409.
    if (auto wrongDigest = checkBodyDigest(actual.hex(), digest)) return refuse(offer, *wrongDigest);
    return answerKept(offer, outcome);
  }

  // Past the code's rate only the resend of a report already kept is answered, with its receipt.
  HttpAnswer answerOverRate(const Offer& offer, const std::string& reportId, const std::string& digest,
                            BodyDigest& actual, PerCodeRateLimit::Clock::time_point now) {
    std::optional<StoredReport> kept;
    try {
      // Only reads: past the rate nothing is written to the store.
      kept = store.read(reportId);
    } catch (const StoreFailure& failure) {
      record(offer, 503, std::string("store failed: ") + failure.what());
      return busy({503, "the report store failed; try again later"});
    }
    // The claimed digest has to equal the stored one and the body has to match it too. Without the
    // second test, an ID and a digest alone would earn a receipt for any body.
    if (kept && kept->sha256 == digest && !checkBodyDigest(actual.hex(), digest)) {
      return answerKept(offer, StoreOutcome{StoreVerdict::AlreadyStored, kept->reportId, kept->sha256, kept->bytes});
    }
    HttpAnswer answer = refusalAnswer({429, "too many reports for this upload code; try again later"});
    answer.headers.push_back({"Retry-After", std::to_string(good.untilNext(*offer.code, now).count())});
    // Logged directly and not through refuse(), so an upload past the rate does not use up the
    // allowance for refusals as well.
    record(offer, 429, "too many reports for this upload code");
    return answer;
  }

  // A first upload and its resend get the same 201, so a client that lost the first answer can
  // simply send again. The receipt is built from what the store reports, not from the request's
  // headers.
  HttpAnswer answerKept(const Offer& offer, const StoreOutcome& outcome) {
    switch (outcome.verdict) {
      case StoreVerdict::Stored:
      case StoreVerdict::AlreadyStored:
        record(offer, 201, outcome.verdict == StoreVerdict::Stored ? "stored" : "already stored");
        return HttpAnswer{201, json::dumpCompact(receiptFor(outcome.reportId, outcome.sha256, outcome.bytes)),
                          "application/json", {}};
      case StoreVerdict::DifferentDigest:
        return refuse(offer, {409, "another report was received under this X-Report-ID"});
      case StoreVerdict::Full:
        return refuse(offer, {507, "the report store is full"});
      case StoreVerdict::Withdrawn:  // the digest did not match: refused before
        break;
    }
    return refuse(offer, {400, "the body does not match X-Report-SHA256"});
  }

  // `head` is null when there is no request head to judge; the offer then keeps its defaults. Only
  // uploads to the report path are logged, so stray requests leave no line.
  HttpAnswer refused(const RequestHead* head, std::uint64_t bytes, ServerRefusal why) override {
    Offer offer;
    if (head != nullptr) {
      offer = offerOf(*head, *codes.get());
      offer.bytes = bytes;
    }
    const bool upload = head != nullptr && isUpload(*head);
    switch (why) {
      case ServerRefusal::HeadTooLarge: return refusalAnswer({431, "request head too large"});
      case ServerRefusal::Malformed:
        return upload ? refuse(offer, {400, "request not understood"}) : refusalAnswer({400, "request not understood"});
      case ServerRefusal::BodyTooLarge:
        // The result is dereferenced at once, so checkReportSize has to refuse this size: one byte
        // more than the largest report is the smallest that is too large.
        return upload ? refuse(offer, *checkReportSize(kLargestReport + 1)) : refusalAnswer({413, "request too large"});
      case ServerRefusal::Busy:
        if (upload) record(offer, 503, "busy");
        return busy({503, "the receiver is busy; try again later"});
      // This reason and those after it leave the switch and return an empty answer; for an upload,
      // the log line is what remains.
      case ServerRefusal::BodyBrokeOff:
        if (upload) record(offer, 400, "the body broke off");
        break;
      case ServerRefusal::BodySilent:
        if (upload) record(offer, 408, "the body paused too long");
        break;
      case ServerRefusal::RequestTimeout:
        if (upload) record(offer, 408, "the request took too long");
        break;
      case ServerRefusal::Stopping:
        if (upload) record(offer, 503, "the receiver stopped before the body was whole");
        break;
    }
    return HttpAnswer{};
  }

  HttpAnswer busy(const Refusal& refusal) const {
    HttpAnswer answer = refusalAnswer(refusal);
    answer.headers.push_back({"Retry-After", std::to_string(retryAfterBusy.count())});
    return answer;
  }

  // The refusal's answer, logged; a refusal of a known code past its own allowance is a 429.
  HttpAnswer refuse(const Offer& offer, const Refusal& refusal) {
    // An unknown code has no allowance to charge. A full or failing store is not the client's
    // doing, so 503 and 507 cost nothing.
    if (offer.code && countsAgainstRefusals(refusal.status)) {
      const auto now = PerCodeRateLimit::Clock::now();
      if (!refusals.admit(*offer.code, now)) {
        HttpAnswer answer = refusalAnswer({429, "too many refused reports for this upload code; try again later"});
        answer.headers.push_back({"Retry-After", std::to_string(refusals.untilNext(*offer.code, now).count())});
        // The client sees only the 429, but the log keeps the refusal it replaced, for example
        // "(415 a report is sent as it is, without Content-Encoding)".
        record(offer, 429, "too many refused reports for this upload code (" + std::to_string(refusal.status) + " " +
                               refusal.reason + ")");
        return answer;
      }
    }
    record(offer, refusal.status, refusal.reason);
    return refusalAnswer(refusal);
  }

  // A report of 120 bytes with a valid ID ends its line with "120 bytes: 201 stored". The upload
  // code is not written, nor its index.
  void record(const Offer& offer, int status, const std::string& outcome) const {
    log(utcNow() + " " + offer.peer + " " + offer.reportId + " " + std::to_string(offer.bytes) +
        " bytes: " + std::to_string(status) + " " + outcome);
  }

  CurrentUploadCodes codes;
  PerCodeRateLimit good;
  // Has the same rate as `good` but a count of its own, so a client whose reports keep being
  // refused does not lose its places for good ones.
  PerCodeRateLimit refusals;
  const std::chrono::seconds retryAfterBusy;
  // Not owned: the caller has to keep the store alive for as long as the server.
  ReportStore& store;
  const ReportLog log;
};

// Built from the inside out: the router holds a pointer to the handler, and the server is given
// the router, so each must exist before the next.
ReportServer::ReportServer(const ReportServerSettings& settings, UploadCodes codes, ReportStore& store, ReportLog log,
                           std::vector<server::PathRouter::Route> beside)
    : handler_(std::make_unique<Handler>(settings, std::move(codes), store, log)) {
  // Puts the report path's route ahead of the caller's own.
  beside.insert(beside.begin(), {[](std::string_view path) { return path == kReportPath; }, handler_.get()});
  router_ = std::make_unique<server::PathRouter>(*handler_, std::move(beside));
  server::HttpsServerSettings https = settings.limits;
  // Host, port, certificate, key and body limit are set here whatever settings.limits holds for
  // them; the other limits are taken as given.
  https.host = settings.host;
  https.port = settings.port;
  https.certificateFile = settings.identity.certificateFile;
  https.privateKeyFile = settings.identity.privateKeyFile;
  https.bodyLimit = kLargestReport;
  // The function holds its own copy of the log and puts the time in front, as record() does for
  // uploads.
  https_ = std::make_unique<server::HttpsServer>(https, *router_, [log](const std::string& line) {
    log(utcNow() + " " + line);
  });
}

// Runs stop() even if the owner has already called it, so HttpsServer::stop() has to bear a second
// call.
ReportServer::~ReportServer() { stop(); }

int ReportServer::port() const noexcept { return https_->port(); }

// Refers to the handler's live set, so a replacement takes effect from the next codes.get(). The
// reference is valid only as long as the server.
CurrentUploadCodes& ReportServer::uploadCodes() noexcept { return handler_->codes; }

void ReportServer::stop() { https_->stop(); }

}  // namespace orn::receiver
