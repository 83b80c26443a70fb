#pragma once
// Short ways to make and read values in the Foundation tests; readers answer a visible placeholder
// instead of dereferencing null when the value is of another kind.

#include <string>

#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace orn::foundation::testing {

inline runtime::Id text(const std::string& value) { return runtime::make<String>(value); }

inline std::string textOf(const runtime::Object* object) {
  const String* string = valueAs<String>(object);
  return string ? string->utf8() : "<not a string>";
}

// The number's type code, or '?' when the object is not a number.
inline char typeCodeOf(const runtime::Object* object) {
  const Number* number = valueAs<Number>(object);
  return number ? number->typeCode() : '?';
}

}  // namespace orn::foundation::testing
