/*
 * Keeps an ordered list of registrations under one mutex and delivers posts to those that match. A
 * post first takes a snapshot through matching(), which also drops dead registrations, then calls
 * the observers with the mutex released, so they can register, remove or post in turn. A removal
 * takes entries off the list and marks them, which is how a post already under way learns to skip
 * them. The free function and Observation both work on the default centre.
 */
#include "platform/notify/notification_center.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/value.h"
#include "platform/runtime/block.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::notify {
namespace {

using runtime::Object;
using runtime::SEL;
using ObserverBlock = void(Object*);

// What a block registration hands back: removing it removes the registration. It holds the block.
runtime::Class* observerTokenClass() {
  static runtime::Class* cls =
      runtime::lookUpOrRegisterClass("__NSObserver", runtime::rootClass(), runtime::platformImagePath());
  return cls;
}

class ObserverToken final : public Object {
 public:
  explicit ObserverToken(runtime::Id block) : Object(observerTokenClass()), block_(std::move(block)) {}
  Object* block() const noexcept { return block_.get(); }

 private:
  runtime::Id block_;
};

std::optional<std::string> nameFilter(const foundation::String* name) {
  return name ? std::optional<std::string>(name->utf8()) : std::nullopt;
}

}  // namespace

// One entry in the list, shared with the snapshots of running posts. It has one of two forms: a
// non-null token means a block, otherwise target and selector apply.
struct NotificationCenter::Registration {
  std::optional<std::string> name;  // nullopt: every name
  // Recorded apart from sender, since an expired weak reference would otherwise look like a
  // registration for any sender and start matching unrelated posts.
  bool anySender = true;
  runtime::WeakId sender;
  runtime::WeakId target;  // target form
  SEL selector = nullptr;
  std::shared_ptr<ObserverToken> token;  // block form
  // Set under the mutex but read by post() without it, hence atomic.
  std::atomic<bool> removed{false};

  // A registration that can never be called or matched again.
  bool isDead() const noexcept {
    // The token is held strongly, so a block registration can die just through its sender.
    return (!anySender && sender.expired()) || (!token && target.expired());
  }

  bool belongsTo(const Object* observer) const noexcept {
    return token ? token.get() == observer : target.lock().get() == observer;
  }

  bool matchesFilter(const foundation::String* nameArgument, const Object* senderArgument) const {
    // A registration for every name holds nullopt, which differs from any string: removing an
    // observer for name A leaves its every-name registration in place.
    if (nameArgument != nullptr && name != nameArgument->utf8()) return false;
    // Likewise, removal for one sender leaves any-sender registrations alone.
    return senderArgument == nullptr || (!anySender && sender.lock().get() == senderArgument);
  }

  bool matchesPost(const Notification& notification) const {
    if (name && *name != notification.name().utf8()) return false;
    return anySender || sender.lock().get() == notification.object();
  }
};

NotificationCenter::NotificationCenter() : Object(notificationCenterClass()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never released, so that code running during process exit can still post.
  static const auto* center =
      std::make_unique<std::shared_ptr<NotificationCenter>>(runtime::make<NotificationCenter>()).release();
  return **center;
}

void NotificationCenter::addObserver(Object* observer, SEL selector, const foundation::String* name, Object* sender) {
  if (observer == nullptr || selector == nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException, "addObserver needs an observer and a selector");
  }
  auto registration = std::make_shared<Registration>();
  registration->name = nameFilter(name);
  registration->anySender = sender == nullptr;
  registration->sender = runtime::retain(sender);
  registration->target = runtime::retain(observer);
  registration->selector = selector;
  std::lock_guard lock(mutex_);
  registrations_.push_back(std::move(registration));
}

runtime::Id NotificationCenter::addObserver(const foundation::String* name, Object* sender, runtime::Id block) {
  if (runtime::blockFunction<ObserverBlock>(block.get()) == nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException, "an observer block takes the notification");
  }
  auto registration = std::make_shared<Registration>();
  registration->name = nameFilter(name);
  registration->anySender = sender == nullptr;
  registration->sender = runtime::retain(sender);
  registration->token = runtime::make<ObserverToken>(std::move(block));
  // Copied first, because registration is empty once it has been moved into the list.
  runtime::Id token = registration->token;
  std::lock_guard lock(mutex_);
  registrations_.push_back(std::move(registration));
  return token;
}

void NotificationCenter::removeObserver(Object* observer, const foundation::String* name, Object* sender) {
  if (observer == nullptr) return;
  std::vector<std::shared_ptr<Registration>> removed;  // released outside the lock: a block may hold anything
  {
    std::lock_guard lock(mutex_);
    // Kept entries move to the front in their old order, which is the delivery order.
    auto kept = std::stable_partition(registrations_.begin(), registrations_.end(), [&](const auto& registration) {
      return !(registration->belongsTo(observer) && registration->matchesFilter(name, sender));
    });
    for (auto it = kept; it != registrations_.end(); ++it) {
      (*it)->removed.store(true, std::memory_order_release);
      removed.push_back(std::move(*it));
    }
    registrations_.erase(kept, registrations_.end());
  }
}

std::vector<std::shared_ptr<NotificationCenter::Registration>> NotificationCenter::matching(
    const Notification& notification) {
  std::vector<std::shared_ptr<Registration>> matches;
  // Declared before the lock, so it is destroyed after the unlock: releasing a block can run
  // destructors that call back into the centre, and the mutex is not recursive.
  std::vector<std::shared_ptr<Registration>> dead;
  std::lock_guard lock(mutex_);
  auto live = std::stable_partition(registrations_.begin(), registrations_.end(),
                                    [](const auto& registration) { return !registration->isDead(); });
  std::move(live, registrations_.end(), std::back_inserter(dead));
  registrations_.erase(live, registrations_.end());
  for (const auto& registration : registrations_) {
    if (registration->matchesPost(notification)) matches.push_back(registration);
  }
  return matches;
}

void NotificationCenter::post(Notification& notification) {
  for (const auto& registration : matching(notification)) {
    // Say A, B and C match and A's handler removes C: the snapshot still holds C, but its flag is
    // set, so B is called and C is skipped. A registration that A adds is not in the snapshot and
    // waits for the next post.
    if (registration->removed.load(std::memory_order_acquire)) continue;
    if (registration->token) {
      runtime::callBlock<ObserverBlock>(registration->token->block(), &notification);
    } else if (runtime::Id target = registration->target.lock()) {
      // target is a strong reference here, so the observer outlives its own call even if its last
      // other owner lets go meanwhile.
      runtime::send<void(Object*)>(target.get(), registration->selector, &notification);
    }
  }
}

void postNotification(std::string_view name, Object* sender) {
  auto nameString = runtime::make<foundation::String>(name);
  runtime::send<void(Object*, Object*)>(&NotificationCenter::defaultCenter(), runtime::sel("postNotificationName:object:"),
                                        nameString.get(), sender);
}

Observation::Observation(std::string_view name, Object* sender, std::function<void(Notification&)> callback) {
  auto nameString = runtime::make<foundation::String>(name);
  auto block = runtime::makeBlock<ObserverBlock>([callback = std::move(callback)](Object* posted) {
    // The block accepts any object, so one that is not a Notification is ignored.
    if (auto* notification = dynamic_cast<Notification*>(posted)) callback(*notification);
  });
  token_ = NotificationCenter::defaultCenter().addObserver(nameString.get(), sender, std::move(block));
}

Observation::~Observation() {
  // A moved-from Observation has an empty token, so just the one that received it removes the
  // registration.
  if (token_) NotificationCenter::defaultCenter().removeObserver(token_.get());
}

}  // namespace orn::notify
