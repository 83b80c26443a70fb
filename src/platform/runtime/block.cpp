/*
 * Finds or registers, once per process, the class that Block objects carry as isa, after its
 * parent.
 */
#include "platform/runtime/block.h"

#include "platform/runtime/class.h"

namespace orn::runtime {

Class* blockClass() {
  static Class* cls = [] {
    Class* base = lookUpOrRegisterClass("NSBlock", rootClass(), platformImagePath());
    return lookUpOrRegisterClass("__NSMallocBlock__", base, platformImagePath());
  }();
  return cls;
}

}  // namespace orn::runtime
