#include "platform/foundation/data.h"

#include <functional>

#include "platform/foundation/classes.h"

namespace orn::foundation {

Data::Data(std::vector<std::byte> bytes) : Value(dataClass(), kKind), bytes_(std::move(bytes)) {}

Data::Data(std::span<const std::byte> bytes) : Value(dataClass(), kKind), bytes_(bytes.begin(), bytes.end()) {}

Data::Data(std::string_view bytes) : Data(std::as_bytes(std::span(bytes.data(), bytes.size()))) {}

std::size_t Data::hashValue() const noexcept {
  const std::string_view view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  return std::hash<std::string_view>{}(view);
}

}  // namespace orn::foundation
