#pragma once
// Data (runtime class NSData): a buffer of bytes, immutable once made. MutableData (runtime class
// NSMutableData, a subclass of NSData) grows by appending; like the mutable collections it is not
// synchronised, and a span of its bytes lasts until the next append.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

namespace orn::foundation {

class Data : public Value {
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

 protected:
  Data(runtime::Class* cls, std::vector<std::byte> bytes);

  std::vector<std::byte> bytes_;
};

class MutableData final : public Data {
 public:
  MutableData();

  // The bytes may be this data's own.
  void append(std::span<const std::byte> bytes);
  void append(std::byte byte) { bytes_.push_back(byte); }
};

}  // namespace orn::foundation
