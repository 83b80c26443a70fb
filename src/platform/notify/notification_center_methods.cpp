// The runtime face of the notification centre: NSNotificationCenter and its methods.

#include <string>

#include "platform/foundation/value.h"
#include "platform/notify/notification_center.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"

namespace orn::notify {
namespace {

using runtime::Object;
using runtime::SEL;

// The runtime hands over a plain Object*, so the cast proves that self is a centre before C++
// members are called on it. cmd serves just the error text.
NotificationCenter& receiver(Object* self, SEL cmd) {
  if (auto* center = dynamic_cast<NotificationCenter*>(self)) return *center;
  throw runtime::Exception(runtime::kInvalidArgumentException,
                           "-[" + std::string(runtime::className(self)) + " " + std::string(cmd->name()) +
                               "]: the receiver is not a notification centre");
}

// A name argument: nil, or a string.
const foundation::String* nameArgument(Object* name, SEL cmd) {
  if (name == nullptr) return nullptr;
  if (const auto* string = foundation::valueAs<foundation::String>(name)) return string;
  throw runtime::Exception(runtime::kInvalidArgumentException,
                           std::string(cmd->name()) + ": the name is not a string");
}

// Returned without a retain: the default centre is never released, so the pointer stays valid.
Object* defaultCenterMethod(Object*, SEL) { return &NotificationCenter::defaultCenter(); }

void addObserverMethod(Object* self, SEL cmd, Object* observer, SEL selector, Object* name, Object* sender) {
  // A nil observer or selector is passed on, because the centre itself rejects it; the name is
  // checked here, since the C++ side takes a typed string.
  receiver(self, cmd).addObserver(observer, selector, nameArgument(name, cmd), sender);
}

Object* addObserverForNameMethod(Object* self, SEL cmd, Object* name, Object* sender, Object* queue, Object* block) {
  // Rejected before anything is registered: blocks run on the posting thread, so accepting a queue
  // would promise a delivery that does not happen.
  if (queue != nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException,
                             "addObserverForName: delivery on an operation queue is not supported; pass nil");
  }
  // The caller gets the token unretained. The registration holds it too, so it outlasts the
  // autorelease pool while the registration stands.
  return runtime::autorelease(receiver(self, cmd).addObserver(nameArgument(name, cmd), sender, runtime::retain(block)));
}

// The default null name and sender make this remove the observer's registrations whatever their
// filters.
void removeObserverMethod(Object* self, SEL cmd, Object* observer) { receiver(self, cmd).removeObserver(observer); }

void removeObserverNameObjectMethod(Object* self, SEL cmd, Object* observer, Object* name, Object* sender) {
  receiver(self, cmd).removeObserver(observer, nameArgument(name, cmd), sender);
}

void postNotificationMethod(Object* self, SEL cmd, Object* notification) {
  auto* typed = dynamic_cast<Notification*>(notification);
  if (typed == nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException, "postNotification: needs a notification");
  }
  receiver(self, cmd).post(*typed);
}

void postNameObjectUserInfoMethod(Object* self, SEL cmd, Object* name, Object* sender, Object* userInfo) {
  NotificationCenter& center = receiver(self, cmd);
  // nameArgument() is not used, because nil means every name just when registering or removing. A
  // post needs a real name, and the Notification constructor throws without one.
  auto* string = foundation::valueAs<foundation::String>(name);
  auto notification =
      runtime::make<Notification>(runtime::retainAs(string), runtime::retain(sender), runtime::retain(userInfo));
  // Posting is synchronous, so this local reference keeps the notification alive for the whole
  // delivery.
  center.post(*notification);
}

void postNameObjectMethod(Object* self, SEL cmd, Object* name, Object* sender) {
  // Passing cmd on makes a receiver error name the selector that was sent.
  postNameObjectUserInfoMethod(self, cmd, name, sender, nullptr);
}

}  // namespace

runtime::Class* notificationCenterClass() {
  // A function-local static, so the methods are added once even when threads race to the first
  // call.
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("NSNotificationCenter", runtime::rootClass(), runtime::platformImagePath());
    registered->metaclass()->addMethod("defaultCenter", &defaultCenterMethod, "@16@0:8");
    // Six 8-byte arguments make 48; the colon before 24 marks the selector argument.
    registered->addMethod("addObserver:selector:name:object:", &addObserverMethod, "v48@0:8@16:24@32@40");
    // The @? marks the block, at offset 40.
    registered->addMethod("addObserverForName:object:queue:usingBlock:", &addObserverForNameMethod,
                          "@48@0:8@16@24@32@?40");
    registered->addMethod("removeObserver:", &removeObserverMethod, "v24@0:8@16");
    registered->addMethod("removeObserver:name:object:", &removeObserverNameObjectMethod, "v40@0:8@16@24@32");
    registered->addMethod("postNotification:", &postNotificationMethod, "v24@0:8@16");
    registered->addMethod("postNotificationName:object:", &postNameObjectMethod, "v32@0:8@16@24");
    registered->addMethod("postNotificationName:object:userInfo:", &postNameObjectUserInfoMethod,
                          "v40@0:8@16@24@32");
    return registered;
  }();
  return cls;
}

namespace {

// Registered at load, so that both classes can be looked up by name before first use.
[[maybe_unused]] const bool registeredAtLoad = (notificationClass(), notificationCenterClass(), true);

}  // namespace

}  // namespace orn::notify
