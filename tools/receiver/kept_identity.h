#pragma once
// A report server's own TLS identity for loopback use, kept in its data folder: made by a
// throwaway CA at first start, used again at every start after, and made anew once the
// certificate is within a day of expiring. Clients trust it through the CA file (`--ca-file`).
//
// The three files are made together in a folder of their own beside the kept one, synced, and
// put in its place by renaming: a start that is interrupted while making them leaves the identity
// kept before, or none, never a mix of old and new files.

#include <filesystem>
#include <stdexcept>

#include "receiver/throwaway_ca.h"

namespace orn::receiver {

struct KeptIdentity {
  ServerIdentity identity;       // for the names "localhost" and 127.0.0.1
  std::filesystem::path caFile;  // the CA certificate that vouches for it
  bool madeNow = false;          // false: found in the folder and still valid
};

// The kept files are there but cannot serve: one is missing, unreadable or not PEM, the key is
// not the certificate's, or the certificate is not the CA's. The message (one line) names the
// file and how to make a new identity.
class DamagedIdentity : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The identity kept under `dataDirectory`/tls (a folder only its owner can enter; keys 0600).
// Throws DamagedIdentity, or std::runtime_error (one line, naming the folder) when it cannot be
// made.
KeptIdentity keptServerIdentity(const std::filesystem::path& dataDirectory);

}  // namespace orn::receiver
