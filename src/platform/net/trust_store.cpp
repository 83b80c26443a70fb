#include "platform/net/trust_store.h"

#include <string>
#include <string_view>

#include "platform/kernel/bounded_file.h"

namespace orn::net::detail {
namespace {

constexpr std::string_view kPemCertificateMarker = "-----BEGIN CERTIFICATE-----";
// The system's own bundle is trusted as it is; the limit, far above any real bundle, only keeps a
// path that names a device from being read without end.
constexpr std::size_t kLargestSystemBundle = 64 * 1024 * 1024;

// The bundle curl was built to trust; empty when it has none or it cannot be read, which leaves
// the extra CA alone, never less verification.
std::string systemBundle(CURL* easy) {
  char* path = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &path) != CURLE_OK || path == nullptr) return {};
  return kernel::readFileAtMost(path, kLargestSystemBundle).value_or(std::string());
}

}  // namespace

std::optional<TransportError> applyTrust(CURL* easy, const std::string& extraCaFile) {
  if (extraCaFile.empty()) return std::nullopt;
  std::optional<std::string> extra = kernel::readFileAtMost(extraCaFile, kLargestExtraCaFile);
  if (!extra || extra->find(kPemCertificateMarker) == std::string::npos) {
    return TransportError{TransportErrorKind::TrustConfiguration,
                          "extra CA file cannot be read, is larger than " + std::to_string(kLargestExtraCaFile) +
                              " bytes or holds no PEM certificate: " + extraCaFile};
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
