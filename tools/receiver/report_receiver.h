#pragma once
// An HTTPS report receiver on loopback: the server side of the upload protocol over real TLS.
//
// It listens on 127.0.0.1 at a port the system picks, on threads of its own, and takes POSTs to
// the report path that pass verifyUpload. What it answers to an upload that passed is up to its
// responder (by default 200 with the valid receipt), so a receiver can refuse when it is full or
// busy, and a test can answer every way a server might.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "receiver/throwaway_ca.h"
#include "receiver/upload_verification.h"
#include "server/https_server.h"

namespace orn::receiver {

struct ReceiverReply {
  int status = 200;
  std::string body;  // sent as application/json
  std::vector<std::pair<std::string, std::string>> headers;
};

class ReportReceiver {
 public:
  using Responder = std::function<ReceiverReply(const ReceivedUpload&)>;

  // The upload code is a secret: the receiver never prints or logs it.
  ReportReceiver(const ServerIdentity& identity, std::string uploadCode);
  // Stops listening and waits for the requests in progress.
  ~ReportReceiver();
  ReportReceiver(const ReportReceiver&) = delete;
  ReportReceiver& operator=(const ReportReceiver&) = delete;

  int port() const noexcept { return port_; }
  // https://127.0.0.1:<port> followed by the report path.
  std::string endpoint() const;
  std::string urlFor(const std::string& path) const;

  // From any thread; applies to the uploads that arrive after it.
  void setResponder(Responder responder);
  static ReceiverReply validReceipt(const ReceivedUpload& upload);

  // Every upload that passed verification, in arrival order, whatever the responder answered.
  std::vector<ReceivedUpload> uploads() const;
  // Every request that reached the receiver, refused ones and other paths included.
  std::size_t requestCount() const;

 private:
  struct Handler;
  std::unique_ptr<Handler> handler_;
  std::unique_ptr<server::HttpsServer> https_;
  int port_ = 0;
};

}  // namespace orn::receiver
