#pragma once
// The certificate authorities that a connection to a report receiver trusts: the system's, and
// those of an extra PEM file.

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

}  // namespace orn::receiver
