#include "platform/runtime/autorelease.h"

#include <vector>

namespace orn::runtime {

namespace {

thread_local std::vector<Id> pending;

}  // namespace

Object* autorelease(Id object) {
  Object* raw = object.get();
  if (object) pending.push_back(std::move(object));
  return raw;
}

AutoreleaseScope::AutoreleaseScope() : mark_(pending.size()) {}

AutoreleaseScope::~AutoreleaseScope() {
  // Released objects may autorelease others while they go: drain until this scope's part is empty.
  while (pending.size() > mark_) {
    std::vector<Id> released(std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(mark_)),
                             std::make_move_iterator(pending.end()));
    pending.resize(mark_);
    released.clear();
  }
}

}  // namespace orn::runtime
