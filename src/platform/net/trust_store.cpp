#include "platform/net/trust_store.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace orn::net::detail {
namespace {

constexpr std::string_view kPemCertificateMarker = "-----BEGIN CERTIFICATE-----";

std::optional<std::string> readFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(contents).str();
}

// The bundle curl was built to trust; empty when it has none or it cannot be read, which leaves
// the extra CA alone, never less verification.
std::string systemBundle(CURL* easy) {
  char* path = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &path) != CURLE_OK || path == nullptr) return {};
  return readFile(path).value_or(std::string());
}

}  // namespace

std::optional<TransportError> applyTrust(CURL* easy, const std::string& extraCaFile) {
  if (extraCaFile.empty()) return std::nullopt;
  std::optional<std::string> extra = readFile(extraCaFile.c_str());
  if (!extra || extra->find(kPemCertificateMarker) == std::string::npos) {
    return TransportError{TransportErrorKind::TrustConfiguration,
                          "extra CA file cannot be read or holds no PEM certificate: " + extraCaFile};
  }
  std::string bundle = systemBundle(easy);
  bundle += '\n';
  bundle += *extra;
  curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
  if (curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) {
    return TransportError{TransportErrorKind::TrustConfiguration, "the TLS library does not take a CA bundle"};
  }
  return std::nullopt;
}

}  // namespace orn::net::detail
