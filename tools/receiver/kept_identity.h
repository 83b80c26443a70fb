#pragma once
// A report server's own TLS identity for loopback use, kept in its data folder: made by a
// throwaway CA at first start, used again at every start after, and made anew once the
// certificate is within a day of expiring. Clients trust it through the CA file (`--ca-file`).

#include <filesystem>

#include "receiver/throwaway_ca.h"

namespace orn::receiver {

struct KeptIdentity {
  ServerIdentity identity;       // for the names "localhost" and 127.0.0.1
  std::filesystem::path caFile;  // the CA certificate that vouches for it
  bool madeNow = false;          // false: found in the folder and still valid
};

// The identity kept under `dataDirectory`/tls (a folder only its owner can enter; keys 0600).
// Throws std::runtime_error (std::system_error for the file system) when it can be neither read
// nor made.
KeptIdentity keptServerIdentity(const std::filesystem::path& dataDirectory);

}  // namespace orn::receiver
