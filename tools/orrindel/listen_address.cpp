/*
 * Splits a HOST:PORT text into its two parts and refuses whatever does not fit completely.
 */
#include "orrindel/listen_address.h"

#include <charconv>

namespace orn::tools {

std::optional<ListenAddress> parseListenAddress(const std::string& text) {
  // The last colon separates the port, so "[::1]:8443" gives "[::1]" and "8443".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // Fewer than three characters would be empty brackets.
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets
  }
  const std::string_view portText = std::string_view(text).substr(colon + 1);
  int port = -1;
  // from_chars accepts a minus sign, hence the test for a negative port, and stops at the first
  // other character, so "80x" fails the end test.
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port < 0 ||
      port > 65535) {
    return std::nullopt;
  }
  return ListenAddress{std::move(host), port};
}

std::string checkListenAddress(const std::string& text) {
  return parseListenAddress(text) ? std::string()
                                  : text + " is not HOST:PORT (a port from 0 to 65535; an IPv6 address in brackets)";
}

}  // namespace orn::tools
