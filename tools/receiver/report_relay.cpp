/*
 * Takes report uploads on a loopback HTTPS server, repeats each to the real receiver with libcurl,
 * and hands the answer back. The handler checks path and method, forwards the request on the
 * server's calling thread, and files a record of the exchange before it answers. libcurl's
 * callbacks gather the answer in a Forwarded, which is passed on only if the exchange completed;
 * otherwise the client gets a 502 and the record holds the reason. Records are the only state that
 * changes between requests, and a mutex guards them. Address and CA file are checked before the
 * server starts.
 */
#include "receiver/report_relay.h"

#include <curl/curl.h>
#include <openssl/x509.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "platform/net/curl_handles.h"
#include "receiver/loopback_server.h"
#include "receiver/receiver_address.h"
#include "receiver/trust_store.h"

namespace orn::receiver {
namespace {

constexpr int kBadGateway = 502;
// Bounds the connection phase alone, within the limit for the exchange: a connection that takes 20
// s leaves 70 s of the 90 for the rest.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kExchangeTimeoutSeconds = 90;
// 8 MiB, or 8,388,608 bytes, handed to the server as its limit for a request body.
constexpr std::uint64_t kLargestRequest = 8 * 1024 * 1024;
// Enough of an answer to judge it as a receipt (the probe reads no more than 4096 bytes of one).
constexpr std::size_t kLongestAnswerKept = 4097;
// The most of an answer the relay takes from the receiver.
constexpr std::size_t kLongestAnswer = 1024 * 1024;

// Headers that belong to one connection rather than to the request or answer: each side of the
// relay has its own.
constexpr std::array<std::string_view, 11> kConnectionHeaders{
    "Host",    "Content-Length", "Connection", "Keep-Alive", "Proxy-Connection",   "Transfer-Encoding",
    "TE",      "Trailer",        "Upgrade",    "Expect",     "Proxy-Authorization"};

// HTTP header names ignore case, so "host" matches "Host". The sizes are compared first because a
// string_view need not end in a NUL: the comparison then stays inside both names, and a mere
// prefix such as "Connect" does not match "Connection".
bool isConnectionHeader(std::string_view name) {
  return std::ranges::any_of(kConnectionHeaders, [name](std::string_view header) {
    return name.size() == header.size() && strncasecmp(name.data(), header.data(), header.size()) == 0;
  });
}

bool isNamed(std::string_view name, std::string_view wanted) {
  return name.size() == wanted.size() && strncasecmp(name.data(), wanted.data(), wanted.size()) == 0;
}

server::HttpAnswer relayAnswer(int status, const char* body) { return server::HttpAnswer{status, body, "application/json", {}}; }

// The receiver's answer as the relay passes it back.
struct Forwarded {
  // Stays 0 until an exchange has completed.
  long status = 0;
  std::vector<server::HeaderField> headers;  // of the final answer, without the connection's own
  std::string body;
  // Set by collectBody when it stops the transfer, so that failureOf can tell an answer of
  // excessive length from another write error.
  bool tooLong = false;
};

// libcurl's write callback, called once for each piece of the body. Returning less than it was
// given makes libcurl end the transfer with CURLE_WRITE_ERROR. With 1,048,000 bytes held, a piece
// of 1,000 would make 1,049,000, more than the 1,048,576 allowed, so nothing of it is added; an
// answer of exactly 1,048,576 bytes still passes.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* forwarded) {
  auto& answer = *static_cast<Forwarded*>(forwarded);
  const std::size_t length = size * count;
  if (answer.body.size() + length > kLongestAnswer) {
    answer.tooLong = true;
    return 0;
  }
  answer.body.append(data, length);
  return length;
}

// libcurl's header callback, called with one line at a time, line ending included and no NUL after
// it. Each path returns the full length, since any other value would end the transfer.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* forwarded) {
  auto& answer = *static_cast<Forwarded*>(forwarded);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    answer.headers.clear();  // a new answer: the final one is kept, not a 100 Continue before it
    return line.size();
  }
  // The blank line that closes a header block has no colon and is skipped. The split is at the
  // first colon, so later ones stay in the value: "X-Time: 10:20\r\n" gives the name "X-Time" and,
  // once trimmed, the value "10:20".
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  const std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  // The server writes its own connection headers on the client's side; the receiver's
  // Content-Length or Transfer-Encoding describes a different connection and could contradict
  // them.
  if (!isConnectionHeader(name)) answer.headers.push_back({std::string(name), std::string(value)});
  return line.size();
}

}  // namespace

struct ReportRelay::Handler : server::RequestHandler {
  Handler(ReceiverAddress address, std::string caFile) : receiver(std::move(address)), extraCaFile(std::move(caFile)) {}

  // The query is left out of the comparison only; forward() sends the target on with it. Requests
  // refused here leave no record.
  std::optional<server::HttpAnswer> checkHead(const server::RequestHead& head) override {
    if (head.method != "POST" || head.target.substr(0, head.target.find('?')) != receiver.path) {
      return relayAnswer(404, R"({"ok":false,"error":"the relay forwards reports only"})");
    }
    return std::nullopt;
  }

  server::HttpAnswer handle(const server::RequestHead& head, std::string body) override {
    // The body moves into the record, so from here on record.body is the one to read and `body`
    // must not be used.
    RelayedReport record{std::string(head.fieldOr("X-Report-ID")), std::string(head.fieldOr("X-Report-SHA256")),
                         std::move(body), 0, {}, std::nullopt};
    Forwarded forwarded;
    // On failure whatever had arrived in `forwarded` is dropped: the client sees only the 502,
    // while the reason goes into the record.
    if (std::optional<ReachFailure> failure = forward(head, record.body, forwarded)) {
      record.failure = std::move(failure);
      keep(std::move(record));
      return relayAnswer(kBadGateway, R"({"ok":false,"error":"the relay could not reach the receiver"})");
    }
    record.status = static_cast<int>(forwarded.status);
    // The excerpt has to be copied before the body is moved into the answer below. Of a 5,000-byte
    // answer the record keeps 4,097 bytes and the client gets all 5,000.
    record.answer = forwarded.body.substr(0, kLongestAnswerKept);
    keep(std::move(record));
    server::HttpAnswer answer{static_cast<int>(forwarded.status), std::move(forwarded.body), {}, {}};
    // HttpAnswer carries the content type in a field of its own, so that header is taken out of
    // the list, which keeps it from being listed twice. If the receiver sent several, the last one
    // wins; if none, the field stays empty.
    for (server::HeaderField& field : forwarded.headers) {
      if (isNamed(field.name, "Content-Type")) {
        answer.contentType = std::move(field.value);
      } else {
        answer.headers.push_back(std::move(field));
      }
    }
    return answer;
  }

  // Answers for requests the server itself turned down. They were not forwarded, so they do not
  // appear in reports().
  server::HttpAnswer refused(const server::RequestHead*, std::uint64_t, server::ServerRefusal why) override {
    switch (why) {
      case server::ServerRefusal::HeadTooLarge: return relayAnswer(431, R"({"ok":false,"error":"request head too large"})");
      case server::ServerRefusal::BodyTooLarge: return relayAnswer(413, R"({"ok":false,"error":"request too large"})");
      case server::ServerRefusal::Busy: return relayAnswer(503, R"({"ok":false,"error":"the relay is busy"})");
      default: return relayAnswer(400, R"({"ok":false,"error":"request not understood"})");
    }
  }

  // Sends the request on to the receiver over verified TLS, as it came; why no answer came, if none did.
  std::optional<ReachFailure> forward(const server::RequestHead& head, const std::string& body, Forwarded& answer) const {
    // libcurl's global set-up has to be done before the first handle is made.
    net::detail::initialiseCurlOnce();
    net::detail::CurlEasy easy(curl_easy_init());
    if (!easy) return ReachFailure{ReachProblem::Exchange, "libcurl could not make a handle"};
    curl_slist* headers = nullptr;
    for (const server::HeaderField& field : head.fields) {
      // curl_slist_append copies the string, so the temporary may go at the end of the statement.
      if (!isConnectionHeader(field.name)) headers = curl_slist_append(headers, (field.name + ": " + field.value).c_str());
    }
    headers = curl_slist_append(headers, "Expect:");  // sent whole, as the probe sent it
    // Owns the list from here on. libcurl keeps only the pointer, so the list has to last until
    // the transfer is over.
    const net::detail::CurlList headerList(headers);
    // Built from the request's own target, so a query is passed on; hostAndPort puts the brackets
    // back around an IPv6 host, which a URL needs.
    const std::string target = "https://" + hostAndPort(receiver) + head.target;
    std::array<char, CURL_ERROR_SIZE> errorText{};
    CURL* handle = easy.get();
    // The first option that libcurl refuses ends the chain, and nothing is sent. POSTFIELDS does
    // not copy the body, so `body` must stay unchanged until the transfer is over, and its size is
    // given so that a NUL byte does not cut it short. Redirects are not followed: a 3xx goes back
    // to the client like any other answer.
    const bool set =
        curl_easy_setopt(handle, CURLOPT_URL, target.c_str()) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &useTrustStore) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&extraCaFile)) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, kExchangeTimeoutSeconds) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collectBody) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collectHeader) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answer) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText.data()) == CURLE_OK;
    if (!set) return ReachFailure{ReachProblem::Exchange, "libcurl refused the relay's settings"};
    // Blocks the calling thread until the exchange ends or its time limit is reached.
    const CURLcode result = curl_easy_perform(handle);
    // This means that an answer came whole, whatever its status: a 500 from the receiver is an
    // answer to pass on, not a failure.
    if (result == CURLE_OK) {
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
      return std::nullopt;
    }
    return failureOf(result, handle, answer, errorText.data());
  }

  // Needs the handle of the finished transfer, which still holds the system error and the
  // verification result. libcurl's message for this transfer comes first, and the general text of
  // the code serves when there is none.
  ReachFailure failureOf(CURLcode result, CURL* handle, const Forwarded& answer, const char* errorText) const {
    const std::string where = hostAndPort(receiver);
    const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    switch (result) {
      case CURLE_COULDNT_RESOLVE_HOST:
        return {ReachProblem::NoConnection, "the receiver's host name " + receiver.host + " does not resolve"};
      case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
        // A refusal usually means that nothing listens on that port, so it gets a plain clause of
        // its own; other connection errors carry libcurl's detail.
        if (osError == ECONNREFUSED) return {ReachProblem::NoConnection, "the connection to " + where + " was refused"};
        return {ReachProblem::NoConnection, "the relay could not connect to " + where + " (" + detail + ")"};
      }
      case CURLE_OPERATION_TIMEDOUT: {
        long connected = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0) return {ReachProblem::TimedOut, "the connection to " + where + " timed out"};
        return {ReachProblem::Exchange, "the receiver's answer did not arrive whole within " +
                                            std::to_string(kExchangeTimeoutSeconds) + " s"};
      }
      case CURLE_PEER_FAILED_VERIFICATION: {
        // OpenSSL's reason is used if the chain failed. If the chain was good and the name did not
        // match, this value is X509_V_OK and libcurl's text tells more.
        long verifyResult = X509_V_OK;
        curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        return {ReachProblem::UntrustedCertificate,
                "the receiver's certificate is not trusted (" +
                    std::string(verifyResult != X509_V_OK ? X509_verify_cert_error_string(verifyResult) : detail) + ")"};
      }
      case CURLE_SSL_CONNECT_ERROR:
        return {ReachProblem::Handshake, "the TLS handshake with " + where + " failed (" + detail + ")"};
      case CURLE_SEND_ERROR:
        return {ReachProblem::Exchange, "the connection to " + where + " broke while the report was sent"};
      // libcurl gives this code when a callback returns short. If collectBody did so because of
      // the length, the reason is known; otherwise the general clause applies.
      case CURLE_WRITE_ERROR:
        if (answer.tooLong) return {ReachProblem::Exchange, "the receiver's answer was longer than a receipt can be"};
        [[fallthrough]];
      default:
        return {ReachProblem::Exchange, "the exchange with " + where + " failed (" + detail + ")"};
    }
  }

  // Called once an exchange is over, so of two that overlap the one that ends first is listed
  // first. The lock is not held while a report is forwarded, which lets other requests go on
  // meanwhile.
  void keep(RelayedReport record) {
    const std::lock_guard lock(mutex);
    reports.push_back(std::move(record));
  }

  // The address and the CA file do not change after construction, so request threads read them
  // without the lock.
  const ReceiverAddress receiver;
  const std::string extraCaFile;
  mutable std::mutex mutex;
  std::vector<RelayedReport> reports;  // guarded by mutex
};

// directory_ is declared before ca_, so the directory exists when the CA is made in it and is
// destroyed after it.
ReportRelay::ReportRelay(const std::string& receiverUrl, const std::string& extraCaFile)
    : ca_(directory_.path(), "relay") {
  ReceiverAddress address = addressOf(receiverUrl);
  static_cast<void>(trustStore(extraCaFile));  // a CA file that cannot serve fails now, not at the upload
  // The handler has to exist before the server starts, because the server is given a reference to
  // it.
  handler_ = std::make_unique<Handler>(std::move(address), extraCaFile);
  https_ = startLoopbackServer(ca_.issueServerIdentity(), kLargestRequest, *handler_, "relay");
}

// The server stops while the handler, the CA and the directory still exist, as a request in
// progress uses the handler.
ReportRelay::~ReportRelay() { https_->stop(); }

// Carries the receiver's path because checkHead accepts no other.
std::string ReportRelay::endpoint() const {
  return "https://127.0.0.1:" + std::to_string(https_->port()) + handler_->receiver.path;
}

std::vector<RelayedReport> ReportRelay::reports() const {
  const std::lock_guard lock(handler_->mutex);
  return handler_->reports;
}

}  // namespace orn::receiver
