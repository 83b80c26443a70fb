#pragma once
// Guarded reads of host objects, shared by the session, the pipeline tracker and the evidence
// observers: a getter is called by name only when the object answers it with a parameterless
// getter of the expected return type, and an exception the host raises during the read yields
// nothing, so an unexpected host object cannot crash the host. None of these keeps state or takes
// a lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/runtime/invoke.h"
#include "platform/runtime/object.h"
#include "platform/ui/geometry.h"

// The return value of `object`'s parameterless getter `getterName`, called only when the object
// answers it with a getter whose return type's encoding starts with one of `returnPrefixes`;
// nothing otherwise, and when the read raises.
std::optional<orn::runtime::InvocationResult> readGuardedGetter(orn::runtime::Object* object, std::string_view getterName,
                                                                std::span<const std::string_view> returnPrefixes);

// The object that `object`'s parameterless getter `getterName` returns, called only when the
// object answers it with an object-returning getter; null otherwise, and when the read raises.
// The result is not retained: it lives as the getter's result does.
orn::runtime::Object* readGuardedObject(orn::runtime::Object* object, std::string_view getterName);

// What a parameterless object getter returned (which may be null), or nothing when the object does
// not answer it as such a getter or the read raised.
std::optional<orn::runtime::Object*> readGuardedObjectResult(orn::runtime::Object* object, std::string_view getterName);
// The value of a parameterless boolean getter ("B" or "c"), or nothing.
std::optional<bool> readGuardedBool(orn::runtime::Object* object, std::string_view getterName);
// The value of a parameterless rectangle getter, or nothing.
std::optional<orn::ui::Rect> readGuardedRect(orn::runtime::Object* object, std::string_view getterName);
// The value of a parameterless double getter ("d"), or nothing.
std::optional<double> readGuardedDouble(orn::runtime::Object* object, std::string_view getterName);
// The value of a parameterless size getter, or nothing.
std::optional<orn::ui::Size> readGuardedSize(orn::runtime::Object* object, std::string_view getterName);
// The value of a parameterless unsigned integer getter ("Q", "L" or "I"), or nothing.
std::optional<std::uint64_t> readGuardedUnsigned(orn::runtime::Object* object, std::string_view getterName);
// The element at `index` of a host array, through its "objectAtIndex:", or null.
orn::runtime::Object* readGuardedElement(orn::runtime::Object* array, std::uint64_t index);

// The name of the object's runtime class, or "" for null.
std::string classNameOf(const orn::runtime::Object* object);

// The host's shared application object (UIApplication's "sharedApplication"), or null.
orn::runtime::Object* hostSharedApplication();
