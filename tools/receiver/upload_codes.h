#pragma once
// The upload codes a report receiver takes. Only their SHA-256 digests are kept, and an offered
// code is compared with every one of them in constant time: neither the time taken nor a length
// tells which code matched, or how much of one.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orn::receiver {

class UploadCodes {
 public:
  // Throws std::invalid_argument when `codes` is empty or holds an empty code.
  explicit UploadCodes(const std::vector<std::string>& codes);
  // The codes that take over from `previous`: a code `previous` takes too keeps its number there,
  // and a new one gets a number `previous` never gave, so that what is counted per code (its
  // rate) carries over to the same code and to no other.
  UploadCodes(const std::vector<std::string>& codes, const UploadCodes& previous);

  // The number of the code `offered` is (0 to size() - 1 in the order first given, for codes made
  // without a previous set), or nullopt when it is none of them.
  std::optional<std::size_t> match(std::string_view offered) const;

  std::size_t size() const noexcept { return digests_.size(); }

 private:
  using Digest = std::array<unsigned char, 32>;

  void take(const std::vector<std::string>& codes, const UploadCodes* previous);
  // For loading only: not in constant time.
  std::optional<std::size_t> numberOf(const Digest& digest) const;

  std::vector<Digest> digests_;
  std::vector<std::size_t> numbers_;  // of each digest
  std::size_t nextNumber_ = 0;
};

// The codes a running server takes, which can be replaced while it serves: each request checks
// the set in force when it is read, and a set put in force applies to every request after.
class CurrentUploadCodes {
 public:
  explicit CurrentUploadCodes(UploadCodes codes) : codes_(std::make_shared<const UploadCodes>(std::move(codes))) {}

  // The set in force; it stays whole for as long as the caller holds it.
  std::shared_ptr<const UploadCodes> get() const;

  // Puts `codes` in force in place of the current set (see UploadCodes(codes, previous)). Throws
  // std::invalid_argument as UploadCodes does, and the set in force stays.
  void replace(const std::vector<std::string>& codes);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const UploadCodes> codes_;  // guarded by mutex_
};

}  // namespace orn::receiver
