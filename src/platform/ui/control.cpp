/*
 * Records which target gets which action for which events, and sends those actions when events
 * occur. Events are bit masks: adding merges bits into an entry, removing clears them, and sending
 * picks the entries that share a bit with the mask. Targets are weak, so an entry can outlive its
 * target; it is then skipped when sending and swept out by the next removeTarget.
 */
#include "platform/ui/control.h"

#include <algorithm>

#include "platform/runtime/message.h"
#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

void sendAction(runtime::Object* target, runtime::SEL action, Control& sender) {
  // A selector has one colon per argument, so the count picks the call signature: "tap" gives 0,
  // "tap:" gives 1.
  const auto arguments = std::count(action->name().begin(), action->name().end(), ':');
  if (arguments == 0) {
    runtime::send<void()>(target, action);
  } else if (arguments == 1) {
    runtime::send<void(runtime::Object*)>(target, action, &sender);
  } else {
    runtime::send<void(runtime::Object*, runtime::Object*)>(target, action, &sender, nullptr);
  }
}

}  // namespace

void Control::addTarget(runtime::Object* target, runtime::SEL action, std::uint64_t events) {
  // An entry with no event bits could never fire, so none is stored.
  if (action == nullptr || events == 0) return;
  for (auto& existing : targetActions_) {
    // A dead target locks to null, so its old entry can't match a new object that happens to reuse
    // the address.
    if (existing.action == action && existing.target.lock().get() == target) {
      // Adding touch-up-inside (64) to an entry for touch-down (1) gives 65, and the entry keeps
      // its place in the sending order.
      existing.events |= events;  // the phone keeps one entry per target and action
      return;
    }
  }
  targetActions_.push_back({runtime::retain(target), action, events});
}

void Control::removeTarget(const runtime::Object* target, runtime::SEL action, std::uint64_t events) {
  for (auto& existing : targetActions_) {
    const bool targetMatches = target == nullptr || existing.target.lock().get() == target;
    const bool actionMatches = action == nullptr || existing.action == action;
    // Clearing 64 from an entry of 65 leaves 1, so it stays registered for touch-down; an entry
    // that reaches 0 is erased below.
    if (targetMatches && actionMatches) existing.events &= ~events;
  }
  std::erase_if(targetActions_, [](const TargetAction& entry) { return entry.events == 0 || entry.target.expired(); });
}

void Control::sendActionsForControlEvents(std::uint64_t events) {
  auto self = runtime::retainAs(this);  // an action may release the control
  // Because the loop walks this copy, an entry removed by an earlier action is still sent this
  // time, and one that was added waits for the next call.
  const auto registered = targetActions_;  // an action may add or remove targets
  for (const auto& entry : registered) {
    if ((entry.events & events) == 0) continue;
    // The lock is taken just before each send, so a target destroyed by an earlier action is
    // skipped, and a live one is held until its action returns.
    if (runtime::Id target = entry.target.lock()) sendAction(target.get(), entry.action, *this);
  }
}

namespace {

using runtime::Object;
using runtime::SEL;

void addTargetMethod(Object* self, SEL cmd, Object* target, SEL action, std::uint64_t events) {
  detail::receiver<Control>(self, cmd).addTarget(target, action, events);
}

void removeTargetMethod(Object* self, SEL cmd, Object* target, SEL action, std::uint64_t events) {
  detail::receiver<Control>(self, cmd).removeTarget(target, action, events);
}

void sendActionsMethod(Object* self, SEL cmd, std::uint64_t events) {
  detail::receiver<Control>(self, cmd).sendActionsForControlEvents(events);
}

bool isEnabledMethod(Object* self, SEL cmd) { return detail::receiver<Control>(self, cmd).isEnabled(); }
void setEnabledMethod(Object* self, SEL cmd, bool enabled) { detail::receiver<Control>(self, cmd).setEnabled(enabled); }

}  // namespace

// Registers once, after viewClass() has supplied the superclass. In the add and remove encodings
// the target sits at offset 16, the selector at 24 and the event mask at 32, making 40 bytes.
runtime::Class* controlClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("UIControl", viewClass(), runtime::platformImagePath());
    registered->addMethod("addTarget:action:forControlEvents:", &addTargetMethod, "v40@0:8@16:24Q32");
    registered->addMethod("removeTarget:action:forControlEvents:", &removeTargetMethod, "v40@0:8@16:24Q32");
    registered->addMethod("sendActionsForControlEvents:", &sendActionsMethod, "v24@0:8Q16");
    registered->addMethod("isEnabled", &isEnabledMethod, detail::kBoolGetter);
    registered->addMethod("setEnabled:", &setEnabledMethod, detail::kBoolSetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
