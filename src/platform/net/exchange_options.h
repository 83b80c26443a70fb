#pragma once
// How an exchange's curl handle is set up: the request itself and the client's fixed policy.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/net/curl_handles.h"
#include "platform/net/https_request.h"

namespace orn::net::detail {

// Keeps the first `limit` bytes of the answer and stops the transfer once more arrive.
struct ResponseSink {
  std::string body;
  std::size_t limit = 0;
  bool truncated = false;
};

// Everything a configured handle points into; it stays in place until the transfer ends.
struct PreparedExchange {
  CurlEasy easy;
  CurlList headers;
  ResponseSink sink;
  std::array<char, CURL_ERROR_SIZE> errorText{};
};

// Makes and configures `exchange.easy` for `request`; an error means the request cannot be sent.
std::optional<TransportError> prepareExchange(PreparedExchange& exchange, const HttpsRequest& request);

}  // namespace orn::net::detail
