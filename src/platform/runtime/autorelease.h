#pragma once
// Autorelease scopes: objects returned at +0 from factories stay alive until the innermost scope
// of the thread closes. The run loop opens one around each task; a thread without a scope keeps
// them until it exits.

#include "platform/runtime/object.h"

namespace orn::runtime {

// Keeps `object` alive until the current scope closes; returns the raw pointer for the caller.
Object* autorelease(Id object);

template <class T>
T* autoreleased(std::shared_ptr<T> object) {
  T* raw = object.get();
  autorelease(std::move(object));
  return raw;
}

class AutoreleaseScope {
 public:
  AutoreleaseScope();
  ~AutoreleaseScope();
  AutoreleaseScope(const AutoreleaseScope&) = delete;
  AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;

 private:
  std::size_t mark_;
};

}  // namespace orn::runtime
