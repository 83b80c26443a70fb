#pragma once
// The upload codes a report receiver takes. Only their SHA-256 digests are kept, and an offered
// code is compared with every one of them in constant time: neither the time taken nor a length
// tells which code matched, or how much of one.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orn::receiver {

class UploadCodes {
 public:
  // Throws std::invalid_argument when `codes` is empty or holds an empty code.
  explicit UploadCodes(const std::vector<std::string>& codes);

  // Which of the distinct codes `offered` is (0 to size() - 1, in the order first given), or
  // nullopt when it is none of them.
  std::optional<std::size_t> match(std::string_view offered) const;

  std::size_t size() const noexcept { return digests_.size(); }

 private:
  using Digest = std::array<unsigned char, 32>;
  std::vector<Digest> digests_;
};

}  // namespace orn::receiver
