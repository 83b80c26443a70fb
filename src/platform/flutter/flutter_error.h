#pragma once
// FlutterError: the error a method call answers with, and FlutterMethodNotImplemented, the marker a
// method-call handler answers with when it does not know the method.
//
// Runtime class FlutterError (superclass NSObject), methods:
//   +errorWithCode:message:details:   "@40@0:8@16@24@32"
//   code, message, details            "@16@0:8"
// Immutable, so safe from any thread.

#include <memory>

#include "platform/runtime/object.h"

namespace orn::flutter {

runtime::Class* errorClass();

class Error : public runtime::Object {
 public:
  // code is a string on every channel that follows the conventions; message a string or null;
  // details any codec value.
  static std::shared_ptr<Error> create(runtime::Id code, runtime::Id message, runtime::Id details);

  Error(runtime::Class* cls, runtime::Id code, runtime::Id message, runtime::Id details) noexcept
      : Object(cls), code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {}

  runtime::Object* code() const noexcept { return code_.get(); }
  runtime::Object* message() const noexcept { return message_.get(); }
  runtime::Object* details() const noexcept { return details_.get(); }

 private:
  const runtime::Id code_;
  const runtime::Id message_;
  const runtime::Id details_;
};

// The one FlutterMethodNotImplemented object; it lives for the whole process.
runtime::Object* methodNotImplemented();

}  // namespace orn::flutter
