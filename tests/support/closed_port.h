#pragma once

namespace orn::support {

// A loopback port where nothing listens: it is bound (so no one else takes it meanwhile) but not
// listening, so a connection to it is refused at once.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const noexcept { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace orn::support
