#pragma once
// Notifications (runtime class NSNotification): a name, the object that posted it (the sender,
// retained) and an optional user-info dictionary.
//
// Methods reached through sends:
//   class method  notificationWithName:object:userInfo: "@40@0:8@16@24@32"
//   instance      name "@16@0:8", object "@16@0:8", userInfo "@16@0:8"

#include <memory>

#include "platform/foundation/string.h"
#include "platform/runtime/class.h"

namespace orn::notify {

runtime::Class* notificationClass();

class Notification final : public runtime::Object {
 public:
  // Throws the runtime's invalid-argument exception for a null name, as a notification needs one.
  Notification(std::shared_ptr<foundation::String> name, runtime::Id object, runtime::Id userInfo = {});

  foundation::String& name() const noexcept { return *name_; }
  runtime::Object* object() const noexcept { return object_.get(); }
  runtime::Object* userInfo() const noexcept { return userInfo_.get(); }

 private:
  std::shared_ptr<foundation::String> name_;
  runtime::Id object_;
  runtime::Id userInfo_;
};

}  // namespace orn::notify
