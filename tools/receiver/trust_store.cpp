/*
 * Builds an OpenSSL store of trusted CAs and installs it in a TLS context from a libcurl callback.
 */
#include "receiver/trust_store.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace orn::receiver {

TrustStore trustStore(const std::string& extraCaFile) {
  TrustStore store(X509_STORE_new());
  if (!store) throw std::runtime_error("cannot make a trust store");
  X509_STORE_set_default_paths(store.get());
  if (!extraCaFile.empty() && X509_STORE_load_locations(store.get(), extraCaFile.c_str(), nullptr) != 1) {
    throw std::runtime_error(extraCaFile + " holds no PEM CA certificate");
  }
  return store;
}

CURLcode useTrustStore(CURL*, void* sslContext, void* extraCaFile) {
  try {
    // The context takes ownership of the store, hence release(). Exceptions become a curl code
    // because they must not unwind through libcurl's C frames.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext),
                           trustStore(*static_cast<const std::string*>(extraCaFile)).release());
    return CURLE_OK;
  } catch (const std::exception&) {
    return CURLE_SSL_CACERT_BADFILE;
  }
}

}  // namespace orn::receiver
