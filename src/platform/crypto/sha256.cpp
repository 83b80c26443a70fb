#include "platform/crypto/sha256.h"

#include "platform/crypto/openssl_lifetime.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace orn::crypto {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

std::string toLowerHex(std::span<const unsigned char> bytes) {
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4U]);
    text.push_back(digits[byte & 0x0FU]);
  }
  return text;
}

// SHA-256 from the default provider, fetched once: a digest named by EVP_sha256() is looked up in
// the providers again at every initialisation, which costs more than hashing a few kilobytes. Kept
// for the process, as OpenSSL is; null when it cannot be fetched.
const EVP_MD* sha256Algorithm() {
  static const EVP_MD* const algorithm = [] {
    keepOpenSslForTheProcess();
    return EVP_MD_fetch(nullptr, "SHA256", nullptr);
  }();
  return algorithm;
}

}  // namespace

std::string sha256Hex(std::span<const std::uint8_t> data) {
  const EVP_MD* algorithm = sha256Algorithm();
  DigestContext context(EVP_MD_CTX_new());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Failure here means OpenSSL itself is unusable (out of memory, broken provider): not a
  // condition a caller can handle, so it surfaces as an exception instead of a wrong digest.
  if (algorithm == nullptr || !context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  return toLowerHex(std::span<const unsigned char>(digest.data(), length));
}

std::string sha256Hex(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return sha256Hex(std::span<const std::uint8_t>(bytes, text.size()));
}

}  // namespace orn::crypto
