#pragma once
// Equality and hashing of objects by value, as isEqual: and hash on the phone.
//
// Strings are equal when their texts are (no normalisation); numbers by mathematical value, with
// booleans equal only to booleans; data by bytes; arrays element by element; dictionaries when
// they hold equal keys with equal values, in any order. Any other object, null included, is equal
// only to itself. Equal objects hash alike; a collection hashes by its count, as on the phone, so
// a hash never walks a structure.

#include <cstddef>

#include "platform/runtime/object.h"

namespace orn::foundation {

// Collections nested deeper than this compare unequal, so that a structure that contains itself
// cannot exhaust the stack.
inline constexpr std::size_t kMaxEqualityDepth = 256;

bool isEqual(const runtime::Object* left, const runtime::Object* right) noexcept;
std::size_t hashOf(const runtime::Object* object) noexcept;

}  // namespace orn::foundation
