#pragma once
// Array (runtime class NSArray): an ordered list of objects. It never holds null; a missing value
// is the Null object, as on the phone.

#include <cstddef>
#include <vector>

#include "platform/foundation/value.h"

namespace orn::foundation {

class Array final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Array;

  // Throws the runtime's invalid-argument exception when an element is null.
  explicit Array(std::vector<runtime::Id> elements = {});

  std::size_t count() const noexcept { return elements_.size(); }
  const std::vector<runtime::Id>& elements() const noexcept { return elements_; }
  // The element at `index`; the runtime's range exception when there is none.
  const runtime::Id& at(std::size_t index) const;

  // Throws the runtime's invalid-argument exception for null.
  void add(runtime::Id element);

 private:
  std::vector<runtime::Id> elements_;
};

}  // namespace orn::foundation
