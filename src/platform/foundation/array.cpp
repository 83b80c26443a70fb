/*
 * Keeps null out of arrays: the constructor and add both check through requireElement, so code
 * that walks the elements needs no null test.
 */
#include "platform/foundation/array.h"

#include <algorithm>
#include <string>

#include "platform/foundation/classes.h"
#include "platform/runtime/exception.h"

namespace orn::foundation {
namespace {

void requireElement(const runtime::Id& element) {
  if (!element) throw runtime::Exception(runtime::kInvalidArgumentException, "an array cannot hold nil");
}

}  // namespace

Array::Array(std::vector<runtime::Id> elements) : Value(arrayClass(), kKind), elements_(std::move(elements)) {
  // Checks the member, since the parameter has already been moved from.
  std::ranges::for_each(elements_, requireElement);
}

const runtime::Id& Array::at(std::size_t index) const {
  // With three elements, index 2 is the last; an empty array raises for every index.
  if (index >= elements_.size()) {
    throw runtime::Exception(runtime::kRangeException, "index " + std::to_string(index) +
                                                           " beyond bounds of an array of " +
                                                           std::to_string(elements_.size()));
  }
  return elements_[index];
}

void Array::add(runtime::Id element) {
  requireElement(element);
  elements_.push_back(std::move(element));
}

}  // namespace orn::foundation
