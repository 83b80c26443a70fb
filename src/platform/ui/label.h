#pragma once
// Labels (runtime class UILabel): a view that shows a text in a font. Labels take no touches.
//
// Methods reached through sends:
//   text "@16@0:8", setText: "v24@0:8@16", font "@16@0:8", setFont: "v24@0:8@16"

#include <memory>

#include "platform/foundation/string.h"
#include "platform/ui/font.h"
#include "platform/ui/view.h"

namespace orn::ui {

runtime::Class* labelClass();

class Label : public View {
 public:
  explicit Label(runtime::Class* cls = labelClass());

  foundation::String* text() const noexcept { return text_.get(); }
  void setText(std::shared_ptr<foundation::String> text) noexcept { text_ = std::move(text); }
  Font& font() const noexcept { return *font_; }
  // A null font restores the default one, as on the phone.
  void setFont(std::shared_ptr<Font> font);

 private:
  std::shared_ptr<foundation::String> text_;
  std::shared_ptr<Font> font_;
};

}  // namespace orn::ui
