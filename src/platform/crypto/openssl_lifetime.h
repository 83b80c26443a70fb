#pragma once
// OpenSSL, under the digests here and the network client's TLS, for the whole process.

namespace orn::crypto {

// Initialises OpenSSL once per process so that it stays usable until the process ends. Left to
// itself, OpenSSL frees its state from an exit handler, while other threads may still be hashing
// or connecting. Call before any other use of OpenSSL; later calls cost one check.
void keepOpenSslForTheProcess();

}  // namespace orn::crypto
