/*
 * Builds the object that a post hands to observers and registers its runtime class with the
 * accessors that sends reach. Constructing one calls notificationClass(), so the class and its
 * methods exist before the first instance does. The accessors return plain pointers, which stay
 * valid while the notification holds its references.
 */
#include "platform/notify/notification.h"

#include <string>

#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"

namespace orn::notify {

Notification::Notification(std::shared_ptr<foundation::String> name, runtime::Id object, runtime::Id userInfo)
    : Object(notificationClass()), name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {
  // Tests the member, because the parameter has been moved from by now.
  if (!name_) throw runtime::Exception(runtime::kInvalidArgumentException, "a notification needs a name");
}

namespace {

using runtime::Object;
using runtime::SEL;

// A method body takes a plain Object*, so the cast checks the type before C++ members are used.
const Notification& receiver(Object* self, SEL cmd) {
  if (const auto* notification = dynamic_cast<const Notification*>(self)) return *notification;
  throw runtime::Exception(runtime::kInvalidArgumentException,
                           "-[" + std::string(runtime::className(self)) + " " + std::string(cmd->name()) +
                               "]: the receiver is not a notification");
}

Object* notificationWithNameMethod(Object*, SEL, Object* name, Object* object, Object* userInfo) {
  auto* string = foundation::valueAs<foundation::String>(name);
  return runtime::autoreleased(runtime::make<Notification>(runtime::retainAs(string), runtime::retain(object),
                                                           runtime::retain(userInfo)));
}

Object* nameMethod(Object* self, SEL cmd) { return &receiver(self, cmd).name(); }
Object* objectMethod(Object* self, SEL cmd) { return receiver(self, cmd).object(); }
Object* userInfoMethod(Object* self, SEL cmd) { return receiver(self, cmd).userInfo(); }

}  // namespace

runtime::Class* notificationClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("NSNotification", runtime::rootClass(), runtime::platformImagePath());
    // Added to the metaclass, which makes it a class method. In the encoding, five 8-byte
    // arguments make 40: self at 0, the selector at 8, then name, object and userInfo at 16, 24
    // and 32.
    registered->metaclass()->addMethod("notificationWithName:object:userInfo:", &notificationWithNameMethod,
                                       "@40@0:8@16@24@32");
    registered->addMethod("name", &nameMethod, "@16@0:8");
    registered->addMethod("object", &objectMethod, "@16@0:8");
    registered->addMethod("userInfo", &userInfoMethod, "@16@0:8");
    return registered;
  }();
  return cls;
}

}  // namespace orn::notify
