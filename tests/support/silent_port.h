#pragma once

#include "support/closed_port.h"

namespace orn::support {

// A loopback port that takes connections but never answers: the system completes each TCP
// connection into the listening queue and nothing reads it, so a TLS client waits there for the
// server's hello until it gives up.
class SilentPort : public HeldLoopbackPort {
 public:
  SilentPort() : HeldLoopbackPort(true) {}
};

}  // namespace orn::support
