/*
 * Finds the reason by resolving the host and trying a bind on each address found, closing each
 * socket at once. The first bind that fails ends the search and its errno becomes the text; a host
 * that cannot be resolved gets the resolver's own message.
 */
#include "receiver/bind_failure.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace orn::receiver {
namespace {

struct FreeAddresses {
  void operator()(addrinfo* addresses) const noexcept { ::freeaddrinfo(addresses); }
};

}  // namespace

std::string whyCannotBind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // An empty host is passed as null, which with AI_PASSIVE means the wildcard addresses.
  if (const int result = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found); result != 0) {
    return ::gai_strerror(result);
  }
  const std::unique_ptr<addrinfo, FreeAddresses> addresses(found);
  int reason = 0;
  for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
    const int socket = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (socket < 0) {
      // Stands only until a later address binds, which sets it back to 0.
      reason = errno;
      continue;
    }
    // As the server binds: a port left in TIME_WAIT is taken again.
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const int bound = ::bind(socket, address->ai_addr, address->ai_addrlen);
    // errno is read before close, which may overwrite it.
    reason = bound == 0 ? 0 : errno;
    ::close(socket);
    if (reason != 0) break;
  }
  return reason != 0 ? std::strerror(reason) : "unknown reason";
}

}  // namespace orn::receiver
