#include "receiver/trust_store.h"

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

}  // namespace orn::receiver
