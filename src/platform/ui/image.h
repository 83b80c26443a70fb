#pragma once
// Images (runtime class UIImage): a size in points, nothing else. Which images exist is decided by
// the device's image catalogue below, which the host and tests fill: a named asset or a file path,
// each with its size. Image factories may be called from any thread.
//
// Methods reached through sends:
//   class methods  imageNamed: "@24@0:8@16"
//                  imageNamed:inBundle:compatibleWithTraitCollection: "@40@0:8@16@24@32"
//                  imageWithContentsOfFile: "@24@0:8@16"
//                  each returns nil for a nil or unknown name or path. As on the phone, a named
//                  image is cached: the same name gives the same object (any bundle, any traits);
//                  a file is read again, giving a new object each time.
//   instance       size "{CGSize=dd}16@0:8"

#include <string>

#include "platform/runtime/class.h"
#include "platform/ui/geometry.h"

namespace orn::ui {

runtime::Class* imageClass();

class Image final : public runtime::Object {
 public:
  explicit Image(Size size) : Object(imageClass()), size_(size) {}

  Size size() const noexcept { return size_; }

 private:
  Size size_;
};

// The image catalogue. Adding a name or path again replaces it (a later imageNamed: gives a new
// object of the new size).
void addNamedImage(std::string name, Size size);
void addImageFile(std::string path, Size size);
// Tests: forgets every named image and file.
void clearImagesForTesting();

}  // namespace orn::ui
