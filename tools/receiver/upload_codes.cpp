/*
 * Keeps upload codes as SHA-256 digests, each paired by index with a number, and finds the number
 * of an offered code. Both constructors fill the set through take, after which it does not change.
 * CurrentUploadCodes swaps whole sets under its mutex, so a reader holding an older set is
 * undisturbed.
 */
#include "receiver/upload_codes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orn::receiver {
namespace {

std::array<unsigned char, 32> digestOf(std::string_view code) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(code.data(), code.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 is not available");
  }
  return digest;
}

}  // namespace

UploadCodes::UploadCodes(const std::vector<std::string>& codes) { take(codes, nullptr); }

UploadCodes::UploadCodes(const std::vector<std::string>& codes, const UploadCodes& previous)
    : nextNumber_(previous.nextNumber_) {
  take(codes, &previous);
}

void UploadCodes::take(const std::vector<std::string>& codes, const UploadCodes* previous) {
  if (codes.empty()) throw std::invalid_argument("no upload code given");
  for (const std::string& code : codes) {
    if (code.empty()) throw std::invalid_argument("an empty upload code");
    // A code given twice is one code: each digest appears once, so at most one can match.
    const Digest digest = digestOf(code);
    if (std::find(digests_.begin(), digests_.end(), digest) != digests_.end()) continue;
    digests_.push_back(digest);
    const std::optional<std::size_t> kept = previous != nullptr ? previous->numberOf(digest) : std::nullopt;
    // If the previous set numbered A 0 and B 1, a new set of B and C keeps 1 for B and gives C 2.
    numbers_.push_back(kept ? *kept : nextNumber_++);
  }
}

std::optional<std::size_t> UploadCodes::numberOf(const Digest& digest) const {
  const auto found = std::find(digests_.begin(), digests_.end(), digest);
  if (found == digests_.end()) return std::nullopt;
  return numbers_[static_cast<std::size_t>(found - digests_.begin())];
}

std::optional<std::size_t> UploadCodes::match(std::string_view offered) const {
  const Digest digest = digestOf(offered);
  // Every code is compared, and the answer is chosen without a branch on the comparisons.
  std::size_t found = 0;
  // Kept apart from the number found, since 0 is itself a valid number.
  std::size_t matches = 0;
  for (std::size_t i = 0; i < digests_.size(); ++i) {
    const std::size_t same = CRYPTO_memcmp(digest.data(), digests_[i].data(), digest.size()) == 0 ? 1 : 0;
    // With numbers 4 and 7 and a match on the second, this gives 4*0 | 7*1 = 7. It relies on the
    // digests being distinct: two matches would blend their numbers.
    found |= numbers_[i] * same;
    matches |= same;
  }
  if (matches == 0) return std::nullopt;
  return found;
}

std::shared_ptr<const UploadCodes> CurrentUploadCodes::get() const {
  const std::lock_guard lock(mutex_);
  return codes_;
}

void CurrentUploadCodes::replace(const std::vector<std::string>& codes) {
  const std::lock_guard lock(mutex_);
  // The new set is complete before the assignment, so a throw leaves the old one in force. The
  // lock also covers reading the old set, so concurrent replacements build on one another.
  codes_ = std::make_shared<const UploadCodes>(codes, *codes_);
}

}  // namespace orn::receiver
