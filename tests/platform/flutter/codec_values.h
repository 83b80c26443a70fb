/*
 * Builds the runtime values and byte strings that the codec tests encode or compare with, so that
 * a nested message fits in one expression. The value helpers return owning handles, and textOf
 * goes the other way, from an object back to UTF-8.
 */
#pragma once
// Short ways to make values and byte strings in the Flutter tests.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/flutter/standard_codec.h"
#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace orn::flutter::testing {

inline runtime::Id text(const std::string& value) { return runtime::make<foundation::String>(value); }

template <class T>
runtime::Id number(T value) {
  return foundation::Number::of(value);
}

inline runtime::Id list(std::vector<runtime::Id> elements) {
  return runtime::make<foundation::Array>(std::move(elements));
}

inline runtime::Id map(std::vector<foundation::Dictionary::Entry> entries) {
  return runtime::make<foundation::Dictionary>(std::move(entries));
}

// Each int is narrowed to one byte, so 129 and 'k' can stand in the same list.
inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int value : values) out.push_back(static_cast<std::byte>(value));
  return out;
}

inline std::shared_ptr<foundation::Data> data(const Bytes& content) { return runtime::make<foundation::Data>(content); }

// Answers a marker for null or another class, so a wrong type shows as a readable mismatch.
inline std::string textOf(const runtime::Object* object) {
  const auto* string = foundation::valueAs<foundation::String>(object);
  return string ? string->utf8() : "<not a string>";
}

}  // namespace orn::flutter::testing
