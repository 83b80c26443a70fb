#pragma once
// Message send: every call on a runtime object goes through the receiver's class, so a replaced
// implementation sees it. The send path takes no lock.

#include <string_view>
#include <type_traits>

#include "platform/runtime/class.h"
#include "platform/runtime/exception.h"

namespace orn::runtime {

[[noreturn]] void throwUnrecognizedSelector(const Object* receiver, SEL selector);

template <class Signature>
struct Send;

// send<R(Args...)>(receiver, selector, args...): calls the implementation with the type
// R(*)(Object*, SEL, Args...). A message to null does nothing and returns a zero value; an
// unrecognized selector throws the runtime's exception, as on the phone.
template <class R, class... Args>
struct Send<R(Args...)> {
  using Function = R (*)(Object*, SEL, Args...);

  template <class... Actual>
  static R call(Object* receiver, SEL selector, Actual&&... args) {
    if (receiver == nullptr) {
      if constexpr (std::is_void_v<R>) {
        return;
      } else {
        return R{};
      }
    }
    IMP implementation = receiver->isa()->lookup(selector);
    if (implementation == nullptr) throwUnrecognizedSelector(receiver, selector);
    return reinterpret_cast<Function>(implementation)(receiver, selector, std::forward<Actual>(args)...);
  }

  // Calls a saved implementation directly, as a shim does with the one it replaced.
  template <class... Actual>
  static R through(IMP implementation, Object* receiver, SEL selector, Actual&&... args) {
    return reinterpret_cast<Function>(implementation)(receiver, selector, std::forward<Actual>(args)...);
  }
};

template <class Signature, class... Actual>
decltype(auto) send(Object* receiver, SEL selector, Actual&&... args) {
  return Send<Signature>::call(receiver, selector, std::forward<Actual>(args)...);
}

template <class Signature, class... Actual>
decltype(auto) callImp(IMP implementation, Object* receiver, SEL selector, Actual&&... args) {
  return Send<Signature>::through(implementation, receiver, selector, std::forward<Actual>(args)...);
}

// Whether instances of the object's class answer the selector.
inline bool respondsTo(const Object* object, SEL selector) noexcept {
  return object != nullptr && object->isa() != nullptr && object->isa()->lookup(selector) != nullptr;
}

}  // namespace orn::runtime
