#pragma once
// The certificate authorities that a connection to a report receiver trusts: the system's, and
// those of an extra PEM file.

#include <curl/curl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace orn::receiver {

struct TrustStoreRelease {
  void operator()(X509_STORE* store) const noexcept { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, TrustStoreRelease>;

// The system's trusted CAs and those of `extraCaFile` (none when empty). Throws
// std::runtime_error when the file holds no CA certificate.
TrustStore trustStore(const std::string& extraCaFile);

// libcurl's CURLOPT_SSL_CTX_FUNCTION for a connection to a receiver: the handle's TLS context trusts
// trustStore(*extraCaFile), `extraCaFile` being the std::string given as CURLOPT_SSL_CTX_DATA.
CURLcode useTrustStore(CURL* handle, void* sslContext, void* extraCaFile);

}  // namespace orn::receiver
