#include "receiver/kept_identity.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

namespace orn::receiver {
namespace {

constexpr const char* kName = "receiver";
// Long enough to run a loopback receiver for a year; the files are made anew after that.
constexpr std::chrono::seconds kValidity{398LL * 24 * 60 * 60};
constexpr std::chrono::seconds kRenewBeforeExpiry{24 * 60 * 60};

struct CloseFile {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
struct FreeCertificate {
  void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};

// True when `file` holds a certificate that is valid now and for a day more.
bool validForAWhile(const std::filesystem::path& file) {
  const std::unique_ptr<std::FILE, CloseFile> stream(std::fopen(file.c_str(), "r"));
  if (!stream) return false;
  const std::unique_ptr<X509, FreeCertificate> certificate(PEM_read_X509(stream.get(), nullptr, nullptr, nullptr));
  if (!certificate) return false;
  std::time_t later = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + kRenewBeforeExpiry);
  return X509_cmp_current_time(X509_get0_notBefore(certificate.get())) < 0 &&
         X509_cmp_time(X509_get0_notAfter(certificate.get()), &later) > 0;
}

void makePrivateDirectory(const std::filesystem::path& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "cannot make " + directory.string());
  }
}

}  // namespace

KeptIdentity keptServerIdentity(const std::filesystem::path& dataDirectory) {
  const std::filesystem::path directory = dataDirectory / "tls";
  const std::string name(kName);
  KeptIdentity kept{{directory / (name + "-server.pem"), directory / (name + "-server-key.pem")},
                    directory / (name + "-ca.pem"),
                    false};
  if (validForAWhile(kept.identity.certificateFile) && validForAWhile(kept.caFile) &&
      std::filesystem::exists(kept.identity.privateKeyFile)) {
    return kept;
  }
  makePrivateDirectory(directory);
  const ThrowawayCa ca(directory, name, kValidity);
  kept.identity = ca.issueServerIdentity();
  kept.caFile = ca.certificateFile();
  kept.madeNow = true;
  return kept;
}

}  // namespace orn::receiver
