/*
 * Holds a loopback port by keeping a bound socket open from construction to destruction. The
 * kernel picks the number, which getsockname reads back.
 */
#include "support/closed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orn::support {

HeldLoopbackPort::HeldLoopbackPort(bool listening) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (socket_ < 0) throw std::system_error(errno, std::generic_category(), "cannot make a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port; after getsockname the same field holds the real one.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      (listening && ::listen(socket_, 8) != 0) ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved first, as close may overwrite errno.
    const int error = errno;
    ::close(socket_);
    throw std::system_error(error, std::generic_category(), "cannot hold a loopback port");
  }
  port_ = ntohs(address.sin_port);
}

HeldLoopbackPort::~HeldLoopbackPort() { ::close(socket_); }

}  // namespace orn::support
