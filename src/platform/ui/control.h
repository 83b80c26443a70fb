#pragma once
// Controls (runtime class UIControl): views that send actions to targets on events. Targets are
// held weakly, as on the phone; a nil target (the phone's responder chain) is not modelled and
// receives nothing.
//
// An action is sent through the runtime with the shape its selector names: "action" with no
// argument, "action:" with the sender, "action:forEvent:" with the sender and a nil event.
//
// Methods reached through sends:
//   addTarget:action:forControlEvents: "v40@0:8@16:24Q32",
//   removeTarget:action:forControlEvents: "v40@0:8@16:24Q32" (a nil target or action matches all),
//   sendActionsForControlEvents: "v24@0:8Q16", isEnabled "B16@0:8", setEnabled: "v20@0:8B16"

#include <cstdint>
#include <vector>

#include "platform/ui/view.h"

namespace orn::ui {

runtime::Class* controlClass();

// Control events, with the phone's values.
inline constexpr std::uint64_t kControlEventTouchDown = 1 << 0;
inline constexpr std::uint64_t kControlEventTouchUpInside = 1 << 6;
inline constexpr std::uint64_t kControlEventValueChanged = 1 << 12;

// Control states, with the phone's values.
inline constexpr std::uint64_t kControlStateNormal = 0;
inline constexpr std::uint64_t kControlStateHighlighted = 1 << 0;
inline constexpr std::uint64_t kControlStateDisabled = 1 << 1;
inline constexpr std::uint64_t kControlStateSelected = 1 << 2;

class Control : public View {
 public:
  explicit Control(runtime::Class* cls = controlClass()) : View(cls) {}

  void addTarget(runtime::Object* target, runtime::SEL action, std::uint64_t events);
  void removeTarget(const runtime::Object* target, runtime::SEL action, std::uint64_t events);
  // Sends, in the order they were added, the actions registered for any of `events`.
  void sendActionsForControlEvents(std::uint64_t events);

  bool isEnabled() const noexcept { return enabled_; }
  void setEnabled(bool enabled) noexcept { enabled_ = enabled; }
  std::uint64_t state() const noexcept { return enabled_ ? kControlStateNormal : kControlStateDisabled; }

 private:
  struct TargetAction {
    runtime::WeakId target;
    runtime::SEL action;
    std::uint64_t events;
  };

  std::vector<TargetAction> targetActions_;
  bool enabled_ = true;
};

}  // namespace orn::ui
