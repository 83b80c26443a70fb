#pragma once
// A set of objects held weakly (NSHashTable made with weakObjectsHashTable): an object leaves the
// set by itself when the last strong reference to it goes. Unlike the phone's table, whose order
// is its own, members here keep the order in which they were added. Not safe across threads: one
// owner at a time, as with the phone's table.

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/runtime/object.h"

namespace orn::foundation {

class WeakSet {
 public:
  // No effect for null or an object already in the set.
  void addObject(runtime::Object* object);
  bool containsObject(const runtime::Object* object) const noexcept;
  // The live members.
  std::size_t count() const noexcept;
  // The live members in order, held strongly for the caller.
  std::vector<runtime::Id> allObjects() const;
  void removeAllObjects() noexcept { members_.clear(); }

 private:
  // A member is known by its address while its weak reference is alive: a live object's address
  // is not reused.
  std::vector<std::pair<const runtime::Object*, runtime::WeakId>> members_;
};

}  // namespace orn::foundation
