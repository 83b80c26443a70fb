#pragma once

namespace orn::support {

// A loopback port that this process holds: bound, so that no one else takes it meanwhile, and
// listening or not as the kind of port below needs.
class HeldLoopbackPort {
 public:
  ~HeldLoopbackPort();
  HeldLoopbackPort(const HeldLoopbackPort&) = delete;
  HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

  int port() const noexcept { return port_; }

 protected:
  explicit HeldLoopbackPort(bool listening);

 private:
  int socket_ = -1;
  int port_ = 0;
};

// A loopback port where nothing listens: bound but not listening, so a connection to it is
// refused at once.
class ClosedPort : public HeldLoopbackPort {
 public:
  ClosedPort() : HeldLoopbackPort(false) {}
};

}  // namespace orn::support
