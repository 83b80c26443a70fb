/*
 * Backs the runtime class that pairs a method name with its arguments, giving it a factory and two
 * getters. The factory send and C++ callers both end in MethodCall::create, which asks
 * methodCallClass for the class and so registers it on first use. The getters receive a plain
 * object and check its C++ type before reading from it.
 */
#include "platform/flutter/method_call.h"

#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;

// A receiver of another C++ type, or null, fails the cast. The throwing call must not return,
// since the line after it dereferences the pointer.
const MethodCall& callOf(Object* self, SEL cmd) {
  auto* call = dynamic_cast<MethodCall*>(self);
  if (call == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *call;
}

Object* methodCallWithMethodName(Object*, SEL, Object* method, Object* arguments) {
  auto* name = foundation::valueAs<foundation::String>(method);
  if (name == nullptr) return nullptr;
  return runtime::autoreleased(MethodCall::create(runtime::retainAs(name), runtime::retain(arguments)));
}

// Both getters hand out a pointer that the call still owns, so it holds only while the call lives.
Object* method(Object* self, SEL cmd) { return callOf(self, cmd).method().get(); }
Object* arguments(Object* self, SEL cmd) { return callOf(self, cmd).arguments().get(); }

}  // namespace

runtime::Class* methodCallClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("FlutterMethodCall", runtime::rootClass(), runtime::platformImagePath());
    registered->metaclass()->addMethod("methodCallWithMethodName:arguments:", &methodCallWithMethodName,
                                       "@32@0:8@16@24");
    registered->addMethod("method", &method, "@16@0:8");
    registered->addMethod("arguments", &arguments, "@16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<MethodCall> MethodCall::create(std::shared_ptr<foundation::String> method, runtime::Id arguments) {
  if (!method) throw runtime::Exception(runtime::kInvalidArgumentException, "a method call needs a method name");
  return runtime::make<MethodCall>(methodCallClass(), std::move(method), std::move(arguments));
}

}  // namespace orn::flutter
