/*
 * Registers the host's images with the platform and then loads images by name, through one of
 * three UIImage calls, at once or at a steady rate. addHostImages() supplies the named images and
 * icon files that later lookups can find. Loading goes through image(), which also counts what was
 * found and what was missing. Timers for paced loading are kept in timers_ until the object is
 * destroyed.
 */
#include "app/host_images.h"

#include <array>
#include <string_view>

#include "platform/bundle/bundle.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/image.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::sel;
using runtime::send;

// The icons of the warning views and the car display, as the views name them.
constexpr std::array<std::string_view, 12> kWarningIcons = {
    "ic_camera",        "ic_camera_fixed",  "ic_camera_mobile", "ic_red_light", "ic_speed_limit_40",
    "ic_speed_limit_60", "ic_speed_limit_80", "sign_60",          "sign_no_overtaking", "ic_traffic_jam",
    "ic_road_works",    "ic_school_zone",
};

// Assets whose names a designer typed: not plain file names.
constexpr std::array<std::string_view, 3> kTypedAssetNames = {"icon camera", "biển báo 60", "cảnh báo tốc độ"};

constexpr std::string_view kIconFolder = "icons";
constexpr ui::Size kIconSize{48, 48};
constexpr ui::Size kPointOfInterestSize{32, 32};

// Returns a copy of the path, so the result does not depend on the autorelease scope.
std::string mainBundlePath() {
  runtime::AutoreleaseScope scope;
  Object* bundle = send<Object*()>(bundle::bundleClass(), sel("mainBundle"));
  const auto* path = foundation::valueAs<foundation::String>(send<Object*()>(bundle, sel("bundlePath")));
  return path != nullptr ? path->utf8() : std::string();
}

std::string iconFile(std::string_view icon) {
  return mainBundlePath() + "/" + std::string(kIconFolder) + "/" + std::string(icon) + "@2x.png";
}

}  // namespace

// Warning icons are added both by name and as files, so they can be loaded either way. The typed
// names and the point-of-interest icons, numbered from 1, exist by name alone.
void addHostImages() {
  for (const std::string_view icon : kWarningIcons) {
    ui::addNamedImage(std::string(icon), kIconSize);
    ui::addImageFile(iconFile(icon), kIconSize);
  }
  for (const std::string_view name : kTypedAssetNames) ui::addNamedImage(std::string(name), kIconSize);
  for (std::size_t kind = 1; kind <= kPointOfInterestIcons; ++kind) {
    ui::addNamedImage("poi_" + std::to_string(kind), kPointOfInterestSize);
  }
}

HostImages::~HostImages() {
  // The callbacks use `this`, so they must not fire after destruction.
  for (const auto& timer : timers_) timer->invalidate();
}

// Without a rate, the images are made in a loop before this returns. With one, it returns at once
// and a timer does the work: 2 per second and a count of 3 give images 1, 2 and 3 at 0.5, 1.0 and
// 1.5 s. The rate must be above zero.
void HostImages::make(NameMaker name, Source source, std::uint64_t count, std::optional<double> perSecond) {
  if (!perSecond) {
    for (std::uint64_t number = 1; number <= count; ++number) image(name(number), source);
    return;
  }
  auto made = std::make_shared<std::uint64_t>(0);
  // The timer first fires one interval from now, once it is known to itself.
  auto running = std::make_shared<dispatch::Timer*>(nullptr);
  // The callback knows its timer by a plain pointer; an owning one would let the timer keep itself
  // alive. timers_ is the owner here.
  auto timer = dispatch::scheduleRepeatingTimer(1.0 / *perSecond, 0, [this, name = std::move(name), source, count, made, running] {
    image(name(++*made), source);
    if (*made == count) (*running)->invalidate();
  });
  *running = timer.get();
  timers_.push_back(std::move(timer));
}

runtime::Id HostImages::image(const std::string& name, Source source) {
  runtime::AutoreleaseScope scope;
  Object* imageClass = ui::imageClass();
  const runtime::Id text = runtime::make<foundation::String>(name);
  Object* image = nullptr;
  switch (source) {
    case Source::Asset:
      image = send<Object*(Object*)>(imageClass, sel("imageNamed:"), text.get());
      break;
    case Source::BundleAsset: {
      Object* bundle = send<Object*()>(bundle::bundleClass(), sel("mainBundle"));
      image = send<Object*(Object*, Object*, Object*)>(imageClass, sel("imageNamed:inBundle:compatibleWithTraitCollection:"),
                                                       text.get(), bundle, nullptr);
      break;
    }
    case Source::File: {
      const runtime::Id path = runtime::make<foundation::String>(mainBundlePath() + "/" + name);
      image = send<Object*(Object*)>(imageClass, sel("imageWithContentsOfFile:"), path.get());
      break;
    }
  }
  ++(image != nullptr ? made_ : missing_);
  // Takes a reference before the scope ends, so the image survives the pool being drained.
  return runtime::retain(image);
}

}  // namespace orn::host
