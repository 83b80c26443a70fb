#pragma once

namespace orn::support {

// A loopback port that takes connections but never answers: the system completes each TCP
// connection into the listening queue and nothing reads it, so a TLS client waits there for the
// server's hello until it gives up.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const noexcept { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace orn::support
