#pragma once
// Guarded reads of host objects: a parameterless getter is called by name only when its signature
// matches, and an exception of the object runtime raised during the read yields nothing.

#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/object.h"

namespace orn::session {

// The object a parameterless object getter returns, or null.
runtime::Object* readGuardedObject(runtime::Object* object, std::string_view getterName);
// The value of a parameterless boolean getter ("B" or "c"), or nothing.
std::optional<bool> readGuardedBool(runtime::Object* object, std::string_view getterName);
// The name of the object's runtime class, or "" for null.
std::string classNameOf(const runtime::Object* object);

}  // namespace orn::session
