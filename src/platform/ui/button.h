#pragma once
// Buttons (runtime class UIButton): a control with a title and a title colour per control state
// and a title label that shows the current title. A state without its own title shows the normal
// state's, as on the phone.
//
// Methods reached through sends:
//   class method  buttonWithType: "@24@0:8q16" (custom 0, system 1)
//   instance      buttonType "q16@0:8", setTitle:forState: "v32@0:8@16Q24",
//                 titleForState: "@24@0:8Q16", currentTitle "@16@0:8",
//                 setTitleColor:forState: "v32@0:8@16Q24", titleColorForState: "@24@0:8Q16",
//                 titleLabel "@16@0:8"; and everything of UIControl and UIView

#include <cstdint>
#include <map>
#include <memory>

#include "platform/foundation/string.h"
#include "platform/ui/color.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"

namespace orn::ui {

runtime::Class* buttonClass();

// The phone's values.
enum class ButtonType : long long { Custom = 0, System = 1 };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::System, runtime::Class* cls = buttonClass());

  ButtonType buttonType() const noexcept { return type_; }

  void setTitle(std::shared_ptr<foundation::String> title, std::uint64_t state);
  foundation::String* titleForState(std::uint64_t state) const noexcept;
  foundation::String* currentTitle() const noexcept { return titleForState(state()); }
  void setTitleColor(std::shared_ptr<Color> color, std::uint64_t state);
  Color* titleColorForState(std::uint64_t state) const noexcept;

  // Made on first use and kept as a subview that fills the button.
  Label& titleLabel();

 private:
  void showCurrentTitle();

  ButtonType type_;
  std::map<std::uint64_t, std::shared_ptr<foundation::String>> titles_;
  std::map<std::uint64_t, std::shared_ptr<Color>> titleColors_;
  std::shared_ptr<Label> titleLabel_;
};

}  // namespace orn::ui
