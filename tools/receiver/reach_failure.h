#pragma once
// Why a report receiver could not be reached, or gave no answer, as the person at the terminal
// needs to hear it.

#include <string>

namespace orn::receiver {

enum class ReachProblem {
  NoConnection,          // the name did not resolve, the connection was refused or unreachable
  TimedOut,              // no connection, or no answer, in time
  UntrustedCertificate,  // its certificate does not chain to a trusted CA, or does not name it
  Handshake,             // TLS failed otherwise
  Exchange,              // connected, but the request or its answer broke off
};

struct ReachFailure {
  ReachProblem problem;
  std::string text;  // one plain English clause: "the connection to 127.0.0.1:8443 was refused"
};

}  // namespace orn::receiver
