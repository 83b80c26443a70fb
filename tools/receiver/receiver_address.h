#pragma once
// Where a report receiver's https endpoint points.

#include <string>

namespace orn::receiver {

struct ReceiverAddress {
  std::string host;  // a literal IPv6 address without its brackets
  int port = 0;      // 443 unless the URL says otherwise
  std::string path;  // without the query
};

// Throws std::invalid_argument for a URL that is not https or names no host.
ReceiverAddress addressOf(const std::string& receiverUrl);

// "host:port", as a person would write it ("[::1]:8443" for IPv6).
std::string hostAndPort(const ReceiverAddress& address);

}  // namespace orn::receiver
