#pragma once
// The common base of the Foundation values: a runtime object that knows which value it is, so
// that equality, hashing and conversion dispatch without a chain of casts.
//
// Values are immutable except arrays and dictionaries, which, like the phone's mutable
// collections, are not synchronised: build them before sharing them with other threads.

#include "platform/runtime/object.h"

namespace orn::foundation {

enum class ValueKind { String, Number, Array, Dictionary, Null, Data };

class Value : public runtime::Object {
 public:
  ValueKind valueKind() const noexcept { return kind_; }
  bool isFoundationValue() const noexcept final { return true; }

 protected:
  Value(runtime::Class* cls, ValueKind kind) noexcept : Object(cls), kind_(kind) {}

 private:
  ValueKind kind_;
};

// The Foundation value behind an object, or null for any other object (and for null).
inline const Value* asValue(const runtime::Object* object) noexcept {
  return object != nullptr && object->isFoundationValue() ? static_cast<const Value*>(object) : nullptr;
}

// The object as a value of type T (String, Number, ...), or null when it is something else.
template <class T>
const T* valueAs(const runtime::Object* object) noexcept {
  const Value* value = asValue(object);
  return value != nullptr && value->valueKind() == T::kKind ? static_cast<const T*>(value) : nullptr;
}

template <class T>
T* valueAs(runtime::Object* object) noexcept {
  auto* value = object != nullptr && object->isFoundationValue() ? static_cast<Value*>(object) : nullptr;
  return value != nullptr && value->valueKind() == T::kKind ? static_cast<T*>(value) : nullptr;
}

}  // namespace orn::foundation
