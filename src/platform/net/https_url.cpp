/*
 * Has curl's own URL parser read the string and accepts it with scheme https and a non-empty host;
 * a parse or allocation failure counts as no.
 */
#include "platform/net/https_url.h"

#include <string_view>

#include "platform/net/curl_handles.h"

namespace orn::net {

bool isHttpsUrl(const std::string& url) {
  detail::initialiseCurlOnce();
  detail::CurlUrl parsed(curl_url());
  // Without flags the parser refuses a missing scheme, so example.com fails here.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const detail::CurlText ownedScheme(scheme);
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  const detail::CurlText ownedHost(host);
  return std::string_view(scheme) == "https" && !std::string_view(host).empty();
}

}  // namespace orn::net
