#pragma once
// Whether a report receiver can be reached over verified TLS, found out before anything is sent
// to it.

#include <chrono>
#include <optional>
#include <string>

#include "receiver/reach_failure.h"

namespace orn::receiver {

struct HandshakeOutcome {
  bool interrupted = false;             // `interruption` became readable first
  std::optional<ReachFailure> failure;  // none: the handshake succeeded
};

// Connects to the host and port of `receiverUrl` and completes a TLS handshake that verifies the
// receiver's certificate and name against the system's CAs and `extraCaFile` (the trust of
// trustStore()), then hangs up: no request is sent, so no upload code is either. Proxies from the
// environment are not used. Gives up after `timeout`, or as soon as `interruption` (a descriptor,
// -1 for none) is readable. Throws std::invalid_argument for a URL that is not https, and
// std::runtime_error for a CA file that holds no certificate.
HandshakeOutcome handshakeWithReceiver(const std::string& receiverUrl, const std::string& extraCaFile,
                                       std::chrono::milliseconds timeout, int interruption);

}  // namespace orn::receiver
