/*
 * Makes one TLS connection to a receiver and reports how it went, without sending a request. The
 * URL and the CA file are checked first and throw, so a failure that is returned comes from the
 * attempt itself. The transfer then runs on a libcurl multi handle, which lets the wait watch the
 * caller's descriptor beside libcurl's sockets. A libcurl error code becomes a kind of problem and
 * a clause to show; an interruption carries no failure.
 */
#include "receiver/receiver_handshake.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "receiver/receiver_address.h"
#include "receiver/trust_store.h"

namespace orn::receiver {
namespace {

struct CurlEasyRelease {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlMultiRelease {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};

// One transfer that only connects; removed from its multi handle before either goes.
class ConnectOnly {
 public:
  // libcurl is given pointers to extraCaFile_ and errorText_ and uses them during the transfer, so
  // the object has to stay where it was built; that is why copying is deleted. If a setting is
  // refused, the exception leaves the constructor and the two handles are freed by their own
  // members.
  ConnectOnly(const std::string& url, const std::string& extraCaFile, std::chrono::milliseconds timeout)
      : extraCaFile_(extraCaFile), easy_(curl_easy_init()), multi_(curl_multi_init()) {
    if (!easy_ || !multi_) throw std::runtime_error("libcurl could not make a handle");
    CURL* easy = easy_.get();
    const long milliseconds = static_cast<long>(timeout.count());
    const bool set =
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &useTrustStore) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&extraCaFile_)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_.data()) == CURLE_OK;
    if (!set) throw std::runtime_error("libcurl refused the handshake's settings");
    if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) throw std::runtime_error("libcurl refused the handshake");
  }
  // The body of a destructor runs before the members are destroyed, so both handles are still
  // valid here.
  ~ConnectOnly() { curl_multi_remove_handle(multi_.get(), easy_.get()); }
  ConnectOnly(const ConnectOnly&) = delete;
  ConnectOnly& operator=(const ConnectOnly&) = delete;

  // The transfer's result, or nullopt when `interruption` became readable first.
  std::optional<CURLcode> run(int interruption) {
    // Each round lets libcurl do what it can without blocking, then sleeps until a socket, a
    // libcurl timer or the descriptor needs attention. A transfer that ends during
    // curl_multi_perform is reported as ended, even if the descriptor has become readable by then.
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) return CURLE_FAILED_INIT;
      if (running == 0) break;
      curl_waitfd watched{interruption, CURL_WAIT_POLLIN, 0};
      // With a descriptor of -1 the count of extra descriptors is 0, so the entry is ignored and
      // its revents stays 0. The 1000 ms are only the longest sleep of one round; the transfer's
      // own limit is set by the options above.
      if (curl_multi_poll(multi_.get(), &watched, interruption >= 0 ? 1 : 0, 1000, nullptr) != CURLM_OK) {
        return CURLE_FAILED_INIT;
      }
      if (watched.revents != 0) return std::nullopt;
    }
    int queued = 0;
    // The multi handle holds a single transfer, so the first finished message is its result. A
    // missing message counts as a failure, so it cannot pass for a handshake that succeeded.
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return CURLE_FAILED_INIT;
  }

  CURL* easy() const noexcept { return easy_.get(); }
  std::string errorText() const { return errorText_.data(); }

 private:
  std::string extraCaFile_;  // read by the TLS set-up
  // Filled with zeros, so the text reads as empty until libcurl writes to it.
  std::array<char, CURL_ERROR_SIZE> errorText_{};
  // Members are destroyed in reverse order: the multi handle goes first, then the easy handle, and
  // the buffers that the easy handle points to go last.
  std::unique_ptr<CURL, CurlEasyRelease> easy_;
  std::unique_ptr<CURLM, CurlMultiRelease> multi_;
};

// Must be called while the transfer still exists, since it asks the easy handle for details.
// libcurl's message for this attempt is preferred to the general text of the error code, which
// serves only when the buffer is empty.
ReachFailure failureOf(CURLcode result, const ConnectOnly& transfer, const ReceiverAddress& address,
                       std::chrono::milliseconds timeout) {
  const std::string where = hostAndPort(address);
  const std::string detail = transfer.errorText().empty() ? curl_easy_strerror(result) : transfer.errorText();
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {ReachProblem::NoConnection, "the receiver's host name " + address.host + " does not resolve"};
    case CURLE_COULDNT_CONNECT: {
      // libcurl has one code for every failed connection; the system's errno tells a refusal from,
      // say, an unreachable network. It stays 0 when no system error is known, and libcurl's text
      // is used then.
      long osError = 0;
      curl_easy_getinfo(transfer.easy(), CURLINFO_OS_ERRNO, &osError);
      if (osError == ECONNREFUSED) return {ReachProblem::NoConnection, "the connection to " + where + " was refused"};
      return {ReachProblem::NoConnection,
              "no connection to " + where + " (" + (osError != 0 ? std::strerror(static_cast<int>(osError)) : detail) + ")"};
    }
    case CURLE_OPERATION_TIMEDOUT:
      // Whole seconds, rounded down: a timeout of 2500 ms is shown as "2 s".
      return {ReachProblem::TimedOut, "the connection to " + where + " and its TLS handshake did not complete within " +
                                          std::to_string(timeout.count() / 1000) + " s"};
    case CURLE_PEER_FAILED_VERIFICATION: {
      // OpenSSL's verdict on the chain gives the most exact reason. It can be X509_V_OK although
      // verification failed, as when libcurl finds that the certificate names another host;
      // libcurl's text explains that case.
      long verifyResult = X509_V_OK;
      curl_easy_getinfo(transfer.easy(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      const std::string why = verifyResult != X509_V_OK ? X509_verify_cert_error_string(verifyResult) : detail;
      return {ReachProblem::UntrustedCertificate, "the receiver's certificate is not trusted (" + why + ")"};
    }
    default:
      return {ReachProblem::Handshake, "the TLS handshake with " + where + " failed (" + detail + ")"};
  }
}

}  // namespace

HandshakeOutcome handshakeWithReceiver(const std::string& receiverUrl, const std::string& extraCaFile,
                                       std::chrono::milliseconds timeout, int interruption) {
  const ReceiverAddress address = addressOf(receiverUrl);
  static_cast<void>(trustStore(extraCaFile));  // a CA file that cannot serve is a usage error, not a failed handshake
  ConnectOnly transfer(receiverUrl, extraCaFile, timeout);
  const std::optional<CURLcode> result = transfer.run(interruption);
  // An empty result means interrupted, which is kept apart from failure so that a caller does not
  // report a problem with the receiver.
  if (!result) return HandshakeOutcome{true, std::nullopt};
  if (*result == CURLE_OK) return HandshakeOutcome{};
  return HandshakeOutcome{false, failureOf(*result, transfer, address, timeout)};
}

}  // namespace orn::receiver
