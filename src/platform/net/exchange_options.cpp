#include "platform/net/exchange_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/net/trust_store.h"

namespace orn::net::detail {
namespace {

std::size_t keepResponse(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<ResponseSink*>(context);
  const std::size_t arrived = size * count;
  const std::size_t room = sink.limit - sink.body.size();
  if (arrived > room) {
    sink.body.append(data, room);
    sink.truncated = true;
    return 0;  // any short count makes curl stop the transfer
  }
  sink.body.append(data, arrived);
  return arrived;
}

bool sendableHeaderText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Fields libcurl adds on its own. "Expect: 100-continue", on a body above 1 MiB, splits the request
// in two steps, and a server that answers it with 417 gets the header fields a second time.
constexpr std::array<std::string_view, 2> kFieldsCurlWouldAdd = {"Expect", "Accept"};

bool sameFieldName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<TransportError> appendHeaderLine(PreparedExchange& exchange, const std::string& line) {
  curl_slist* extended = curl_slist_append(exchange.headers.get(), line.c_str());
  if (extended == nullptr) return TransportError{TransportErrorKind::Other, "out of memory for headers"};
  static_cast<void>(exchange.headers.release());  // the same list, one line longer
  exchange.headers.reset(extended);
  return std::nullopt;
}

std::optional<TransportError> buildHeaderList(PreparedExchange& exchange, const HttpsRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find(':') != std::string::npos || !sendableHeaderText(name) ||
        !sendableHeaderText(value)) {
      return TransportError{TransportErrorKind::InvalidRequest, "a header cannot be sent as given: " + name};
    }
    // curl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
    if (auto error = appendHeaderLine(exchange, value.empty() ? name + ";" : name + ": " + value)) return error;
  }
  // The request's own fields and what HTTP needs (Host, Content-Length) are all that is sent:
  // "Name:" with nothing after it tells curl to leave out a field it would add.
  for (const std::string_view added : kFieldsCurlWouldAdd) {
    const bool requested = std::ranges::any_of(request.headers, [added](const auto& header) {
      return sameFieldName(header.first, added);
    });
    if (requested) continue;
    if (auto error = appendHeaderLine(exchange, std::string(added) + ":")) return error;
  }
  return std::nullopt;
}

// Every option below is checked: a libcurl that refuses one of them must not send anyway with a
// weaker policy than this client promises.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <class Value>
  OptionSetter& set(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

}  // namespace

std::optional<TransportError> prepareExchange(PreparedExchange& exchange, const HttpsRequest& request) {
  exchange.easy.reset(curl_easy_init());
  if (!exchange.easy) return TransportError{TransportErrorKind::Other, "libcurl could not make a handle"};
  CURL* easy = exchange.easy.get();
  if (auto error = buildHeaderList(exchange, request)) return error;
  exchange.sink.limit = request.maxResponseBytes;
  const std::string* body = request.body.get();

  OptionSetter options(easy);
  options.set(CURLOPT_ERRORBUFFER, exchange.errorText.data())
      .set(CURLOPT_NOSIGNAL, 1L)  // several threads use curl; time-outs must not rely on signals
      .set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      // TLS: always verify the peer and its name; no TLS session kept for another exchange.
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .set(CURLOPT_SSL_SESSIONID_CACHE, 0L)
      // Nothing persisted or reused: no credentials file, no connection kept for later.
      .set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED))
      .set(CURLOPT_FORBID_REUSE, 1L)
      // The whole exchange is bounded here; the idle time-out is watched by the transfer loop.
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()))
      .set(CURLOPT_HTTPHEADER, exchange.headers.get())
      .set(CURLOPT_POST, 1L)
      .set(CURLOPT_POSTFIELDS, body != nullptr ? body->data() : "")
      .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body != nullptr ? body->size() : 0))
      .set(CURLOPT_WRITEFUNCTION, &keepResponse)
      .set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange.sink));
  if (options.result() != CURLE_OK) {
    return TransportError{TransportErrorKind::Other,
                          std::string("libcurl refused the client's settings: ") + curl_easy_strerror(options.result())};
  }
  return applyTrust(easy, request.extraCaFile);
}

}  // namespace orn::net::detail
