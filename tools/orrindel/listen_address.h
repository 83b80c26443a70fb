#pragma once
// Where a server listens, as written on a command line: "HOST:PORT", with an IPv6 address in
// brackets ("[::1]:8443"); port 0 lets the system pick one.

#include <optional>
#include <string>

namespace orn::tools {

struct ListenAddress {
  std::string host;  // an IPv6 address without its brackets
  int port = 0;
};

std::optional<ListenAddress> parseListenAddress(const std::string& text);

// A validator for CLI11: empty for a good address, else what is wrong with it.
std::string checkListenAddress(const std::string& text);

}  // namespace orn::tools
