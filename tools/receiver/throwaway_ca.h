#pragma once
// A certificate authority made on the spot, for TLS on loopback without touching any real trust:
// an EC P-256 key and a self-signed certificate, valid for one day unless the caller says how long,
// written as PEM into a directory the caller owns (see host::PrivateDirectory). The CA's key never
// leaves memory.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace orn::receiver {

struct ServerIdentity {
  std::filesystem::path certificateFile;  // PEM, the leaf certificate
  std::filesystem::path privateKeyFile;   // PEM, owner-readable only
};

class ThrowawayCa {
 public:
  static constexpr std::chrono::seconds kOneDay{24 * 60 * 60};

  // `name` tells the CA's files apart from another CA's in the same directory. The CA and the
  // server certificates it issues are valid for `validity` from now.
  ThrowawayCa(const std::filesystem::path& directory, const std::string& name, std::chrono::seconds validity = kOneDay);
  ~ThrowawayCa();
  ThrowawayCa(const ThrowawayCa&) = delete;
  ThrowawayCa& operator=(const ThrowawayCa&) = delete;

  // The CA certificate, to give a client as its extra trusted CA.
  const std::filesystem::path& certificateFile() const noexcept { return certificateFile_; }

  // A server certificate signed by this CA for the names "localhost" and 127.0.0.1, with a new key.
  ServerIdentity issueServerIdentity() const;

 private:
  struct Authority;
  std::filesystem::path directory_;
  std::string name_;
  std::chrono::seconds validity_;
  std::filesystem::path certificateFile_;
  std::unique_ptr<Authority> authority_;
};

}  // namespace orn::receiver
