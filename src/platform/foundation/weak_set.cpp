/*
 * Keeps the address of each object beside a weak reference and tests both, so an expired entry
 * counts as absent even before it is erased.
 */
#include "platform/foundation/weak_set.h"

#include <algorithm>

namespace orn::foundation {

void WeakSet::addObject(runtime::Object* object) {
  if (object == nullptr || containsObject(object)) return;
  // Expired entries are dropped only here, so the list cannot pile them up across additions, and a
  // new object at a reused address leaves no stale pair behind.
  std::erase_if(members_, [](const auto& member) { return member.second.expired(); });
  members_.emplace_back(object, object->weak());
}

bool WeakSet::containsObject(const runtime::Object* object) const noexcept {
  return object != nullptr && std::ranges::any_of(members_, [object](const auto& member) {
           return member.first == object && !member.second.expired();
         });
}

std::size_t WeakSet::count() const noexcept {
  return static_cast<std::size_t>(
      std::ranges::count_if(members_, [](const auto& member) { return !member.second.expired(); }));
}

std::vector<runtime::Id> WeakSet::allObjects() const {
  std::vector<runtime::Id> live;
  for (const auto& member : members_) {
    if (runtime::Id object = member.second.lock()) live.push_back(std::move(object));
  }
  return live;
}

}  // namespace orn::foundation
