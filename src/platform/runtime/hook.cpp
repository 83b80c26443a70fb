#include "platform/runtime/hook.h"

namespace orn::runtime {

bool hookMessage(Class* cls, SEL selector, IMP replacement, IMP* saved) {
  if (cls == nullptr || selector == nullptr || replacement == nullptr || saved == nullptr) return false;
  for (;;) {
    if (Method* own = cls->ownMethod(selector)) {
      IMP previous = own->implementation();
      *saved = previous;
      if (own->compareAndSetImplementation(previous, replacement)) return true;
      continue;  // replaced meanwhile by another thread: save the newer one
    }
    Method* inherited = cls->superclass() ? cls->superclass()->findMethod(selector) : nullptr;
    if (inherited == nullptr) return false;
    IMP previous = inherited->implementation();
    *saved = previous;
    // The class gets its own method with the replacement; the superclass keeps its behaviour.
    if (cls->addMethod(selector, replacement, inherited->types())) return true;
    // Another thread added the method to the class first: hook that one.
  }
}

}  // namespace orn::runtime
