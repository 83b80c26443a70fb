#pragma once
// FlutterMethodCall: a method name and its arguments, as a method channel delivers them.
//
// Runtime class FlutterMethodCall (superclass NSObject), methods:
//   +methodCallWithMethodName:arguments:   "@32@0:8@16@24"   (null unless the name is a string)
//   method                                 "@16@0:8"         (NSString)
//   arguments                              "@16@0:8"         (any codec value, or null)
// Immutable, so safe from any thread.

#include <memory>

#include "platform/foundation/string.h"
#include "platform/runtime/object.h"

namespace orn::flutter {

runtime::Class* methodCallClass();

class MethodCall : public runtime::Object {
 public:
  // The runtime's invalid-argument exception when the method is null.
  static std::shared_ptr<MethodCall> create(std::shared_ptr<foundation::String> method, runtime::Id arguments);

  MethodCall(runtime::Class* cls, std::shared_ptr<foundation::String> method, runtime::Id arguments) noexcept
      : Object(cls), method_(std::move(method)), arguments_(std::move(arguments)) {}

  const std::shared_ptr<foundation::String>& method() const noexcept { return method_; }
  const runtime::Id& arguments() const noexcept { return arguments_; }

 private:
  const std::shared_ptr<foundation::String> method_;
  const runtime::Id arguments_;
};

}  // namespace orn::flutter
