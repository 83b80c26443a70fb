#include "platform/runtime/object.h"

#include <algorithm>

namespace orn::runtime {

Object::~Object() {
  // Associated values die with the object, outside the lock: their own destruction may run code.
  std::vector<std::pair<const void*, Id>> released;
  {
    std::lock_guard lock(associationsMutex_);
    released.swap(associations_);
  }
}

Id Object::strong() noexcept { return weak_from_this().lock(); }

void Object::setAssociated(const void* key, Id value) {
  Id previous;  // released after the lock: its destruction may run code
  std::lock_guard lock(associationsMutex_);
  auto entry = std::find_if(associations_.begin(), associations_.end(),
                            [key](const auto& pair) { return pair.first == key; });
  if (entry != associations_.end()) {
    previous = std::move(entry->second);
    if (value) {
      entry->second = std::move(value);
    } else {
      associations_.erase(entry);
    }
  } else if (value) {
    associations_.emplace_back(key, std::move(value));
  }
}

Id Object::associated(const void* key) const {
  std::lock_guard lock(associationsMutex_);
  for (const auto& [entryKey, value] : associations_) {
    if (entryKey == key) return value;
  }
  return {};
}

}  // namespace orn::runtime
