/*
 * Answers the image factories from one process-wide table that the host and tests fill. A factory
 * checks its string argument, looks the name or path up under the table's mutex and builds an
 * Image from the recorded size. An image found by name is stored back in its entry and shared by
 * later requests, whereas an image found by path belongs to the caller's autorelease pool.
 */
#include "platform/ui/image.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime/autorelease.h"
#include "platform/ui/method_support.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;

struct NamedImage {
  Size size;
  std::shared_ptr<Image> cached;  // made on first request
};

// One mutex guards both maps, because factories may run on other threads while entries are added
// or replaced.
struct Catalogue {
  std::mutex mutex;
  std::map<std::string, NamedImage, std::less<>> named;
  std::map<std::string, Size, std::less<>> files;
};

Catalogue& catalogue() {
  static Catalogue* instance = std::make_unique<Catalogue>().release();  // outlives every static user
  return *instance;
}

Object* namedImage(Object* name, SEL cmd) {
  const auto string = detail::stringArgument(name, cmd);
  if (!string) return nullptr;
  Catalogue& images = catalogue();
  std::lock_guard lock(images.mutex);
  const auto found = images.named.find(string->utf8());
  if (found == images.named.end()) return nullptr;
  // Creation happens under the lock, so two threads asking first for the same name still get one
  // object.
  if (!found->second.cached) found->second.cached = runtime::make<Image>(found->second.size);
  return found->second.cached.get();  // the catalogue keeps it, as the phone's image cache does
}

Object* imageNamedMethod(Object*, SEL cmd, Object* name) { return namedImage(name, cmd); }

Object* imageNamedInBundleMethod(Object*, SEL cmd, Object* name, Object*, Object*) { return namedImage(name, cmd); }

Object* imageWithContentsOfFileMethod(Object*, SEL cmd, Object* path) {
  const auto string = detail::stringArgument(path, cmd);
  if (!string) return nullptr;
  // The size is copied out so that the image is made after the lock is released.
  std::optional<Size> size;
  {
    Catalogue& images = catalogue();
    std::lock_guard lock(images.mutex);
    if (const auto found = images.files.find(string->utf8()); found != images.files.end()) size = found->second;
  }
  return size ? runtime::autoreleased(runtime::make<Image>(*size)) : nullptr;
}

Size sizeMethod(Object* self, SEL cmd) { return detail::receiver<Image>(self, cmd).size(); }

}  // namespace

// The entry starts without a cached image: replacing a 10 by 10 entry with a 20 by 20 one makes
// the next request build a new object, while an old image someone retained keeps its size.
void addNamedImage(std::string name, Size size) {
  Catalogue& images = catalogue();
  std::lock_guard lock(images.mutex);
  images.named.insert_or_assign(std::move(name), NamedImage{size, nullptr});
}

void addImageFile(std::string path, Size size) {
  Catalogue& images = catalogue();
  std::lock_guard lock(images.mutex);
  images.files.insert_or_assign(std::move(path), size);
}

void clearImagesForTesting() {
  // Locals are destroyed in reverse order, so this map must be declared before the lock guard.
  std::map<std::string, NamedImage, std::less<>> released;  // images die outside the lock
  Catalogue& images = catalogue();
  std::lock_guard lock(images.mutex);
  released.swap(images.named);
  images.files.clear();
}

runtime::Class* imageClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("UIImage", runtime::rootClass(), runtime::platformImagePath());
    // The factories are sent to the class itself, so they go on the metaclass.
    runtime::Class* meta = registered->metaclass();
    meta->addMethod("imageNamed:", &imageNamedMethod, "@24@0:8@16");
    meta->addMethod("imageNamed:inBundle:compatibleWithTraitCollection:", &imageNamedInBundleMethod,
                    "@40@0:8@16@24@32");
    meta->addMethod("imageWithContentsOfFile:", &imageWithContentsOfFileMethod, "@24@0:8@16");
    registered->addMethod("size", &sizeMethod, detail::kSizeGetter);
    return registered;
  }();
  return cls;
}

}  // namespace orn::ui
