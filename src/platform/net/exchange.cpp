/*
 * Drives a single HTTPS transfer on the calling thread and turns its outcome into a completion.
 * The request is first made into a configured easy handle, which is attached to the caller's multi
 * handle and pumped until it finishes, is cancelled or stays idle too long. Curl's result is
 * collected while the handle is still attached; status, body and error are filled in after it is
 * detached.
 */
#include "platform/net/exchange.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/net/exchange_options.h"

namespace orn::net::detail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLongestWait{1000};  // curl's own time-outs shorten it further

// The total time-out set on the handle arrives here as CURLE_OPERATION_TIMEDOUT, so it reports the
// same kind as the idle time-out. A failed certificate or name check is kept apart from other TLS
// failures.
TransportErrorKind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportErrorKind::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return TransportErrorKind::CannotConnect;
    case CURLE_PEER_FAILED_VERIFICATION:
      return TransportErrorKind::UntrustedServer;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return TransportErrorKind::SecureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransportErrorKind::UnsupportedUrl;
    default:
      return TransportErrorKind::Other;
  }
}

TransportError errorFor(CURLcode code, const PreparedExchange& exchange) {
  std::string detail = exchange.errorText.data();
  // Curl does not write a message for every failure; its generic text for the code fills the gap.
  if (detail.empty()) detail = curl_easy_strerror(code);
  return TransportError{kindOf(code), std::move(detail)};
}

// Adds the handle to the multi handle for as long as the transfer runs.
class Attachment {
 public:
  Attachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy), result_(curl_multi_add_handle(multi, easy)) {}
  ~Attachment() {
    // Only a handle that was really added is taken off again.
    if (result_ == CURLM_OK) curl_multi_remove_handle(multi_, easy_);
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  CURLMcode result() const { return result_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  CURLMcode result_;
};

// The transfer's own result, once curl reports it done.
std::optional<CURLcode> finishedResult(CURLM* multi) {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    // The result is copied out because the message belongs to the multi handle and does not
    // outlast the removal of the easy handle.
    if (message->msg == CURLMSG_DONE) return message->data.result;
  }
  return std::nullopt;
}

// The idle time-out: no byte of the body sent and none of the answer received for the limit.
// (curl's low-speed check averages over several seconds, so it fires late on a short exchange.)
class IdleWatch {
 public:
  // The clock starts here, before anything is sent, so connecting counts as idle time.
  IdleWatch(CURL* easy, std::chrono::milliseconds limit) : easy_(easy), limit_(limit), lastActivity_(Clock::now()) {}

  bool expired() {
    curl_off_t sent = 0;
    curl_off_t received = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &received);
    const Clock::time_point now = Clock::now();
    // Any change in either counter restarts the limit: with 30 s, a byte noticed at 12 s moves the
    // expiry to 42 s. Activity is dated when it is noticed, not when it happened.
    if (sent != sent_ || received != received_) {
      sent_ = sent;
      received_ = received;
      lastActivity_ = now;
    }
    return now - lastActivity_ >= limit_;
  }

  // How long to wait for the transfer before looking again.
  int waitMilliseconds() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastActivity_ + limit_ - Clock::now());
    // With 5 s left this gives 1000, with 400 ms left 400. The floor of 1 covers a remainder that
    // is cut to zero or already negative, since curl_multi_poll refuses a negative time-out and
    // zero would make the loop spin.
    return static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), kLongestWait).count());
  }

 private:
  CURL* easy_;
  std::chrono::milliseconds limit_;
  Clock::time_point lastActivity_;
  curl_off_t sent_ = 0;
  curl_off_t received_ = 0;
};

int statusOf(CURL* easy) {
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
  return static_cast<int>(status);
}

}  // namespace

HttpsCompletion runExchange(const HttpsRequest& request, CURLM* multi, const std::atomic<bool>& cancelled) {
  HttpsCompletion completion;
  // Declared before the attachment so that it is destroyed after it: the handle points into this
  // object and must leave the multi handle before it is freed.
  PreparedExchange exchange;
  if (auto error = prepareExchange(exchange, request)) {
    completion.error = std::move(error);
    return completion;
  }
  CURL* easy = exchange.easy.get();
  std::optional<CURLcode> result;
  bool idleTooLong = false;
  {
    const Attachment attachment(multi, easy);
    if (attachment.result() != CURLM_OK) {
      completion.error = TransportError{TransportErrorKind::Other, curl_multi_strerror(attachment.result())};
      return completion;
    }
    IdleWatch idle(easy, request.idleTimeout);
    int running = 1;
    // Looked at before each step, so a request cancelled beforehand sends nothing. A wake-up that
    // comes before the poll is not lost, as curl makes the next poll return at once.
    while (!cancelled.load(std::memory_order_acquire)) {
      const CURLMcode performed = curl_multi_perform(multi, &running);
      if (performed != CURLM_OK) {
        completion.error = TransportError{TransportErrorKind::Other, curl_multi_strerror(performed)};
        return completion;
      }
      if (running == 0) break;
      if (idle.expired()) {
        idleTooLong = true;
        break;
      }
      curl_multi_poll(multi, nullptr, 0, idle.waitMilliseconds(), nullptr);
    }
    // Has to happen inside this block, because detaching the handle discards its pending message.
    result = finishedResult(multi);
  }

  // Status and body are delivered even beside an error, so a transfer that breaks off midway still
  // shows what arrived. Zero means no answer came and leaves the status unset.
  if (const int status = statusOf(easy); status > 0) completion.status = status;
  completion.body = std::move(exchange.sink.body);
  completion.bodyTruncated = exchange.sink.truncated;
  // Without a result from curl the loop was left early, either by the idle limit or by a cancel.
  if (!result && idleTooLong) {
    completion.error = TransportError{TransportErrorKind::TimedOut,
                                      "no data for " + std::to_string(request.idleTimeout.count()) + " ms"};
  } else if (!result) {
    completion.error = TransportError{TransportErrorKind::Cancelled, "cancelled"};
  } else if (*result != CURLE_OK && !(*result == CURLE_WRITE_ERROR && exchange.sink.truncated)) {
    completion.error = errorFor(*result, exchange);
  }
  return completion;
}

}  // namespace orn::net::detail
