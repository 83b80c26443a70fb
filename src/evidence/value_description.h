#pragma once
// How evidence describes host objects without reading their contents: by class name, by a boolean
// property read through a getter of the right shape, and by the images on the calling stack.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/object.h"

// The object's runtime class name cut to its first 128 UTF-16 units; "nil" for null.
std::string ORNClassLabel(const orn::runtime::Object* object);

// The value of a parameterless getter whose return type is a boolean or a signed char ("B" or
// "c"); nothing for any other shape or when the object does not answer the getter. Whatever the
// getter raises reaches the caller.
std::optional<bool> ORNBoolProperty(orn::runtime::Object* object, std::string_view getterName);

namespace orn::evidence {

// The file names of the images among the calling thread's first 12 return addresses, innermost
// first, at most 4, each once: this library's own image and names over 80 characters left out.
nlohmann::ordered_json callerImageNames();

}  // namespace orn::evidence
