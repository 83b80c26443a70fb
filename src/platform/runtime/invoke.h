#pragma once
// Dynamic invocation of a parameterless method whose return type is known only from its encoding.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/runtime/class.h"
#include "platform/runtime/type_encoding.h"

namespace orn::runtime {

struct InvocationResult {
  MethodSignature signature;
  std::vector<std::byte> value;  // the return value, in a zeroed buffer of the return type's width
};

// Sends `selector` (which must take no argument besides self and _cmd) to `receiver` and copies
// the return value into the result. Throws the runtime's exception when the receiver does not
// answer the selector, when the method takes arguments, or when its return type cannot be
// received dynamically. Exceptions thrown by the method itself pass through.
InvocationResult invokeWithoutArguments(Object* receiver, SEL selector);

// The signature the object reports for `selector` (its own or inherited method), or nothing when
// the object is null, does not answer it, or its method's encoding is malformed.
std::optional<MethodSignature> methodSignatureForSelector(const Object* object, SEL selector);

}  // namespace orn::runtime
