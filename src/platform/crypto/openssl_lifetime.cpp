#include "platform/crypto/openssl_lifetime.h"

#include <openssl/crypto.h>

#include <mutex>

namespace orn::crypto {

void keepOpenSslForTheProcess() {
  static std::once_flag once;
  // The first initialisation decides whether OpenSSL registers its exit handler. Should it fail,
  // OpenSSL initialises itself at its first use, as it would have without this.
  std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

}  // namespace orn::crypto
