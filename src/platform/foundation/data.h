#pragma once
// Data (runtime class NSData): an immutable buffer of bytes.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

namespace orn::foundation {

class Data final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Data;

  explicit Data(std::vector<std::byte> bytes = {});
  explicit Data(std::span<const std::byte> bytes);
  // The bytes of a text, as they are (no encoding is applied).
  explicit Data(std::string_view bytes);

  std::size_t length() const noexcept { return bytes_.size(); }
  std::span<const std::byte> bytes() const noexcept { return bytes_; }

  bool isEqualToData(const Data& other) const noexcept { return bytes_ == other.bytes_; }
  std::size_t hashValue() const noexcept;

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace orn::foundation
