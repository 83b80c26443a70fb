#pragma once
// Method interception with the contract of the phone's interception framework: after the call the
// class answers `selector` with `replacement`; `*saved` holds the implementation that was in force
// for that class (an inherited one when the class did not define the method itself), written before
// the replacement can be reached; calling through it behaves as the original. Never undone.

#include "platform/runtime/class.h"

namespace orn::runtime {

// Returns false, changing nothing, when no implementation of `selector` exists for `cls`.
bool hookMessage(Class* cls, SEL selector, IMP replacement, IMP* saved);

}  // namespace orn::runtime
