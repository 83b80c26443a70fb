/*
 * Stores and hashes a buffer of bytes, and lets the mutable subclass grow it in place, even from a
 * view of its own contents.
 */
#include "platform/foundation/data.h"

#include <functional>

#include "platform/foundation/classes.h"

namespace orn::foundation {

Data::Data(std::vector<std::byte> bytes) : Data(dataClass(), std::move(bytes)) {}

// MutableData passes its own class but keeps the kind Data, so code that goes by kind treats both
// alike.
Data::Data(runtime::Class* cls, std::vector<std::byte> bytes) : Value(cls, kKind), bytes_(std::move(bytes)) {}

Data::Data(std::span<const std::byte> bytes) : Value(dataClass(), kKind), bytes_(bytes.begin(), bytes.end()) {}

Data::Data(std::string_view bytes) : Data(std::as_bytes(std::span(bytes.data(), bytes.size()))) {}

MutableData::MutableData() : Data(mutableDataClass(), {}) {}

void MutableData::append(std::span<const std::byte> bytes) {
  const std::byte* own = bytes_.data();
  // std::less orders pointers into unrelated buffers too, which the plain operator does not
  // promise.
  const bool ownBytes = !bytes.empty() && std::less_equal<>{}(own, bytes.data()) &&
                        std::less<>{}(bytes.data(), own + bytes_.size());
  if (!ownBytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return;
  }
  const std::vector<std::byte> copy(bytes.begin(), bytes.end());  // growing would move what `bytes` views
  bytes_.insert(bytes_.end(), copy.begin(), copy.end());
}

std::size_t Data::hashValue() const noexcept {
  const std::string_view view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  return std::hash<std::string_view>{}(view);
}

}  // namespace orn::foundation
