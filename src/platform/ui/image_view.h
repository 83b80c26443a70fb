#pragma once
// Image views (runtime class UIImageView): a view that shows an image. Image views take no touches.
//
// Methods reached through sends:
//   image "@16@0:8", setImage: "v24@0:8@16"

#include <memory>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace orn::ui {

runtime::Class* imageViewClass();

class ImageView : public View {
 public:
  explicit ImageView(runtime::Class* cls = imageViewClass()) : View(cls) { setUserInteractionEnabled(false); }

  Image* image() const noexcept { return image_.get(); }
  void setImage(std::shared_ptr<Image> image) noexcept { image_ = std::move(image); }

 private:
  std::shared_ptr<Image> image_;
};

}  // namespace orn::ui
