#pragma once
// A TLS-terminating relay on loopback in front of another report receiver, so that a drive can
// keep the report exactly as that receiver got it.
//
// The probe reaches the relay over TLS verified against the relay's own throwaway CA. The relay
// forwards each POST to the receiver's report path as it came (path, headers and body; only the
// headers that describe one connection are the relay's own), over TLS verified against the system
// trust store plus an optional extra CA file, and passes the receiver's answer back unchanged
// (status, headers and body). When the receiver cannot be reached the relay answers 502, and
// keeps why. The relay stands on the project's HTTPS server core and forwards with libcurl. The upload code travels in its header as the probe sent it; the relay never keeps,
// prints or logs it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launch/private_directory.h"
#include "receiver/reach_failure.h"
#include "receiver/throwaway_ca.h"
#include "server/https_server.h"

namespace orn::receiver {

// One report that the relay forwarded, and what became of it.
struct RelayedReport {
  std::string reportId;  // X-Report-ID as sent
  std::string digest;    // X-Report-SHA256 as sent
  std::string body;      // byte for byte
  int status = 0;        // the receiver's HTTP status; 0 when no answer came
  std::string answer;    // the start of the receiver's answer, enough to judge it as a receipt
  std::optional<ReachFailure> failure;  // why no answer came
};

class ReportRelay {
 public:
  // `receiverUrl` is the receiver's https endpoint; `extraCaFile` a PEM file trusted besides the
  // system store, or empty. Throws std::invalid_argument for a URL that is not https with a host,
  // std::runtime_error when the relay cannot listen or the CA file holds no certificate.
  ReportRelay(const std::string& receiverUrl, const std::string& extraCaFile);
  // Stops listening and waits for the requests in progress.
  ~ReportRelay();
  ReportRelay(const ReportRelay&) = delete;
  ReportRelay& operator=(const ReportRelay&) = delete;

  // https://127.0.0.1:<port> followed by the receiver's path.
  std::string endpoint() const;
  // The relay's CA certificate, for its clients.
  const std::filesystem::path& caFile() const noexcept { return ca_.certificateFile(); }

  // Every report forwarded, answered or not, in the order the exchanges ended.
  std::vector<RelayedReport> reports() const;

 private:
  struct Handler;
  host::PrivateDirectory directory_;
  ThrowawayCa ca_;
  std::unique_ptr<Handler> handler_;
  std::unique_ptr<server::HttpsServer> https_;
};

}  // namespace orn::receiver
