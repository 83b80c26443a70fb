/*
 * Splits a receiver's https URL into host, port and path with libcurl's URL parser, and writes
 * host and port back as text. The host is kept bare in between: addressOf takes the brackets off
 * an IPv6 literal and hostAndPort puts them back.
 */
#include "receiver/receiver_address.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

namespace orn::receiver {
namespace {

struct CurlUrlRelease {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// A part that is absent and a lookup that fails both give an empty string. The text is libcurl's
// own allocation, so it is copied before curl_free.
std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string copy(text);
  curl_free(text);
  return copy;
}

}  // namespace

ReceiverAddress addressOf(const std::string& receiverUrl) {
  const std::unique_ptr<CURLU, CurlUrlRelease> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, receiverUrl.c_str(), 0) != CURLUE_OK ||
      urlPart(url.get(), CURLUPART_SCHEME) != "https") {
    throw std::invalid_argument("the receiver's endpoint is not an https URL");
  }
  ReceiverAddress address;
  address.host = urlPart(url.get(), CURLUPART_HOST);
  // A literal IPv6 address comes in brackets, which the connection does not take.
  if (address.host.size() > 2 && address.host.front() == '[') address.host = address.host.substr(1, address.host.size() - 2);
  // The flag makes libcurl supply the scheme's port where the URL has none, so std::stoi reads
  // "443" then and not an empty string, which would make it throw.
  address.port = std::stoi(urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT));
  address.path = urlPart(url.get(), CURLUPART_PATH);
  if (address.host.empty()) throw std::invalid_argument("the receiver's endpoint names no host");
  return address;
}

std::string hostAndPort(const ReceiverAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? '[' + address.host + ']' : address.host) + ':' + std::to_string(address.port);
}

}  // namespace orn::receiver
