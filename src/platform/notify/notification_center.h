#pragma once
// The notification centre (runtime class NSNotificationCenter): observers register for a name (or
// every name) and a sender (or any sender); a post delivers synchronously, on the posting thread,
// to every matching registration in the order they were made. Registration, removal and posting
// are safe from any thread, and an observer may register or remove observers while it is called:
// a registration removed during a post is not called afterwards.
//
// Observers and senders are held weakly, as on the phone: a target that is gone is not called, and
// a registration for a sender that is gone matches nothing. A block registration is held until its
// observer token (the object the registration returns) is removed.
//
// Methods reached through sends (names are NSStrings; a nil name or sender means "any"):
//   class method  defaultCenter "@16@0:8"
//   instance      addObserver:selector:name:object: "v48@0:8@16:24@32@40"
//                   the selector takes the notification: "v24@0:8@16"
//                 addObserverForName:object:queue:usingBlock: "@48@0:8@16@24@32@?40"
//                   the block is void(Object* notification); the queue must be nil (delivery on the
//                   posting thread); returns the observer token at +0
//                 removeObserver: "v24@0:8@16"  (a target, or a token)
//                 removeObserver:name:object: "v40@0:8@16@24@32"
//                 postNotification: "v24@0:8@16"
//                 postNotificationName:object: "v32@0:8@16@24"
//                 postNotificationName:object:userInfo: "v40@0:8@16@24@32"

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/foundation/string.h"
#include "platform/notify/notification.h"
#include "platform/runtime/class.h"

namespace orn::notify {

runtime::Class* notificationCenterClass();

class NotificationCenter final : public runtime::Object {
 public:
  NotificationCenter();
  ~NotificationCenter() override;

  // The process's centre; it lives for the whole process.
  static NotificationCenter& defaultCenter();

  // `selector` is sent to `observer` with the notification. Throws the runtime's invalid-argument
  // exception for a null observer or selector.
  void addObserver(runtime::Object* observer, runtime::SEL selector, const foundation::String* name,
                   runtime::Object* sender);
  // Returns the observer token that removeObserver takes. Throws the runtime's invalid-argument
  // exception unless `block` is a block of signature void(Object*).
  runtime::Id addObserver(const foundation::String* name, runtime::Object* sender, runtime::Id block);
  // Removes the registrations of `observer` (a target or a token) for that name and sender; a null
  // name or sender matches every one.
  void removeObserver(runtime::Object* observer, const foundation::String* name = nullptr,
                      runtime::Object* sender = nullptr);

  void post(Notification& notification);

 private:
  struct Registration;

  std::vector<std::shared_ptr<Registration>> matching(const Notification& notification);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};

// Posts `postNotificationName:object:` to the default centre through the runtime, as framework code
// does, so that an interception of the centre sees it.
void postNotification(std::string_view name, runtime::Object* sender = nullptr);

// A registration owned by C++ code: a block observer on the default centre, removed when this is
// destroyed. Movable, so it can be returned and kept in containers.
class Observation {
 public:
  Observation(std::string_view name, runtime::Object* sender, std::function<void(Notification&)> callback);
  ~Observation();
  Observation(Observation&&) noexcept = default;
  Observation& operator=(Observation&&) = delete;
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;

 private:
  runtime::Id token_;
};

}  // namespace orn::notify
