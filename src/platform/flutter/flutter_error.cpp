/*
 * Makes the error object available as a runtime class and supplies the marker for unknown methods.
 * Accessor messages go through a receiver check to the C++ getters, while both ways of creating an
 * error end in Error::create.
 */
#include "platform/flutter/flutter_error.h"

#include "platform/runtime/autorelease.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;

const Error& errorOf(Object* self, SEL cmd) {
  auto* error = dynamic_cast<Error*>(self);
  if (error == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *error;
}

// The error holds its own references to the three values, and the caller receives it autoreleased.
Object* errorWithCode(Object*, SEL, Object* code, Object* message, Object* details) {
  return runtime::autoreleased(
      Error::create(runtime::retain(code), runtime::retain(message), runtime::retain(details)));
}

Object* code(Object* self, SEL cmd) { return errorOf(self, cmd).code(); }
Object* message(Object* self, SEL cmd) { return errorOf(self, cmd).message(); }
Object* details(Object* self, SEL cmd) { return errorOf(self, cmd).details(); }

}  // namespace

runtime::Class* errorClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("FlutterError", runtime::rootClass(), runtime::platformImagePath());
    registered->metaclass()->addMethod("errorWithCode:message:details:", &errorWithCode, "@40@0:8@16@24@32");
    registered->addMethod("code", &code, "@16@0:8");
    registered->addMethod("message", &message, "@16@0:8");
    registered->addMethod("details", &details, "@16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<Error> Error::create(runtime::Id code, runtime::Id message, runtime::Id details) {
  return runtime::make<Error>(errorClass(), std::move(code), std::move(message), std::move(details));
}

runtime::Object* methodNotImplemented() {
  // A plain root-class object with no content, so its identity is its meaning: compare the pointer
  // with this one, as another root-class object would not count.
  static const runtime::Id marker = runtime::make<Object>(runtime::rootClass());
  return marker.get();
}

}  // namespace orn::flutter
