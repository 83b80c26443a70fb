#pragma once
// The host's images. At launch the host's asset catalogue is filled: the warning and road-sign
// icons its views show, a point-of-interest icon for each of kPointOfInterestIcons kinds, a few
// assets whose names are not plain file names (with spaces, in Vietnamese), and icon files inside
// its bundle. Views then ask UIImage's factories for images by message send, as the host's code
// does, so whoever intercepts the factories sees each request. The icon files are
// "icons/<icon>@2x.png" inside the bundle.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/timer.h"
#include "platform/runtime/object.h"

namespace orn::host {

inline constexpr std::size_t kPointOfInterestIcons = 300;  // "poi_1" to "poi_300"

// Fills the device's image catalogue with the host's assets and icon files. Once, at launch.
void addHostImages();

class HostImages {
 public:
  enum class Source {
    Asset,        // imageNamed:
    BundleAsset,  // imageNamed:inBundle:compatibleWithTraitCollection: with the main bundle
    File,         // imageWithContentsOfFile: with the path inside the main bundle
  };
  // The name of the n-th image (from 1).
  using NameMaker = std::function<std::string(std::uint64_t number)>;

  HostImages() = default;
  ~HostImages();
  HostImages(const HostImages&) = delete;
  HostImages& operator=(const HostImages&) = delete;

  // Asks for `count` images, named by `name`: all at once, or one every 1 / `perSecond` seconds,
  // the first one interval from now. Main thread.
  void make(NameMaker name, Source source, std::uint64_t count, std::optional<double> perSecond);

  // Asks for one image now: the image, or null when the factory answered nil. Main thread.
  runtime::Id image(const std::string& name, Source source);

  // What the factories answered so far: an image, or nil (no such asset or file).
  std::uint64_t made() const noexcept { return made_; }
  std::uint64_t missing() const noexcept { return missing_; }

 private:
  std::uint64_t made_ = 0;
  std::uint64_t missing_ = 0;
  std::vector<std::shared_ptr<dispatch::Timer>> timers_;
};

}  // namespace orn::host
