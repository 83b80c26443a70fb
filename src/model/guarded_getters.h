#pragma once
// Guarded reads of host objects: a getter is called by name only when the object answers it with
// the expected signature, and an exception of the object runtime raised during the read yields
// nothing, so an unexpected host object cannot crash the host. Object getters are read with the
// pipeline tracker's readGuardedObject.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/object.h"
#include "platform/ui/geometry.h"

namespace orn::session {

// The value of a parameterless boolean getter ("B" or "c"), or nothing.
std::optional<bool> readGuardedBool(runtime::Object* object, std::string_view getterName);
// What a parameterless object getter returned (which may be null), or nothing when the object does
// not answer it as such a getter or the read raised.
std::optional<runtime::Object*> readGuardedObjectResult(runtime::Object* object, std::string_view getterName);
// The value of a parameterless rectangle getter, or nothing.
std::optional<ui::Rect> readGuardedRect(runtime::Object* object, std::string_view getterName);
// The value of a parameterless double getter ("d"), or nothing.
std::optional<double> readGuardedDouble(runtime::Object* object, std::string_view getterName);
// The value of a parameterless size getter, or nothing.
std::optional<ui::Size> readGuardedSize(runtime::Object* object, std::string_view getterName);
// The value of a parameterless unsigned integer getter ("Q", "L" or "I"), or nothing.
std::optional<std::uint64_t> readGuardedUnsigned(runtime::Object* object, std::string_view getterName);
// The element at `index` of a host array, through its "objectAtIndex:", or null.
runtime::Object* readGuardedElement(runtime::Object* array, std::uint64_t index);
// The name of the object's runtime class, or "" for null.
std::string classNameOf(const runtime::Object* object);

}  // namespace orn::session
