#pragma once
// Internal to the UI framework: what every runtime method needs to reach its C++ object safely.
// A host subclass whose instances are not backed by the framework's C++ type, or an argument of
// the wrong kind, raises the runtime's exception instead of undefined behaviour.

#include <memory>
#include <string>

#include "platform/foundation/string.h"
#include "platform/foundation/value.h"
#include "platform/runtime/block.h"
#include "platform/runtime/class.h"
#include "platform/runtime/exception.h"

namespace orn::ui::detail {

[[noreturn]] inline void throwWrongKind(const runtime::Object* object, runtime::SEL cmd, const char* what) {
  throw runtime::Exception(runtime::kInvalidArgumentException,
                           std::string(cmd->name()) + ": " + std::string(runtime::className(object)) + " is not " + what);
}

template <class T>
T& receiver(runtime::Object* self, runtime::SEL cmd) {
  if (auto* typed = dynamic_cast<T*>(self)) return *typed;
  throwWrongKind(self, cmd, "backed by this framework class (receiver)");
}

// An object argument that may be nil; retained for storing.
template <class T>
std::shared_ptr<T> objectArgument(runtime::Object* argument, runtime::SEL cmd) {
  if (argument == nullptr) return nullptr;
  if (auto* typed = dynamic_cast<T*>(argument)) return runtime::retainAs(typed);
  throwWrongKind(argument, cmd, "of the expected class (argument)");
}

// A string argument that may be nil.
inline std::shared_ptr<foundation::String> stringArgument(runtime::Object* argument, runtime::SEL cmd) {
  if (argument == nullptr) return nullptr;
  if (auto* string = foundation::valueAs<foundation::String>(argument)) return runtime::retainAs(string);
  throwWrongKind(argument, cmd, "a string");
}

// A block argument of the given signature that may be nil.
template <class Signature>
runtime::Id blockArgument(runtime::Object* argument, runtime::SEL cmd) {
  if (argument == nullptr) return nullptr;
  if (runtime::blockFunction<Signature>(argument) != nullptr) return runtime::retain(argument);
  throwWrongKind(argument, cmd, "a block of the expected signature");
}

// The receiving class of a class method, so that a subclass's factory makes the subclass.
inline runtime::Class* receivingClass(runtime::Object* self) { return static_cast<runtime::Class*>(self); }

// Method type encodings used by several classes.
inline constexpr const char* kObjectGetter = "@16@0:8";
inline constexpr const char* kObjectSetter = "v24@0:8@16";
inline constexpr const char* kBoolGetter = "B16@0:8";
inline constexpr const char* kBoolSetter = "v20@0:8B16";
inline constexpr const char* kDoubleGetter = "d16@0:8";
inline constexpr const char* kDoubleSetter = "v24@0:8d16";
inline constexpr const char* kIntegerGetter = "q16@0:8";
inline constexpr const char* kUnsignedGetter = "Q16@0:8";
inline constexpr const char* kUnsignedSetter = "v24@0:8Q16";
inline constexpr const char* kVoidMethod = "v16@0:8";
inline constexpr const char* kRectGetter = "{CGRect={CGPoint=dd}{CGSize=dd}}16@0:8";
inline constexpr const char* kRectSetter = "v48@0:8{CGRect={CGPoint=dd}{CGSize=dd}}16";
inline constexpr const char* kSizeGetter = "{CGSize=dd}16@0:8";
inline constexpr const char* kEdgeInsetsGetter = "{UIEdgeInsets=dddd}16@0:8";

}  // namespace orn::ui::detail
