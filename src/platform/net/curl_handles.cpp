#include "platform/net/curl_handles.h"

#include "platform/crypto/openssl_lifetime.h"

#include <mutex>
#include <stdexcept>

namespace orn::net::detail {

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    crypto::keepOpenSslForTheProcess();  // before libcurl initialises OpenSSL for its TLS
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
  });
}

}  // namespace orn::net::detail
