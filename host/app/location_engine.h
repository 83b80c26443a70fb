#pragma once
// The host's location engine, HVLocationEngine.LocationEngine: the delegate of the host's location
// manager, taking the fixes the location service delivers. Its subclass
// HVLocationEngine.RouteLocationEngine matches each delivery to the route first, then hands it to
// the engine's own delivery, calling its superclass's method as Swift's `super` does (looked up in
// the superclass at each call, so whatever that class answers with then runs).
//
// Runtime classes (image: the host executable; registered with the host's classes,
// runner_classes.h):
//   HVLocationEngine.LocationEngine        superclass NSObject
//   HVLocationEngine.RouteLocationEngine   superclass HVLocationEngine.LocationEngine
// each with
//   locationManager:didUpdateLocations:    "v32@0:8@16@24"   (the manager, an NSArray of CLLocation)
//
// An engine adds what reaches it to the counts it was made with, from whatever thread delivers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/runtime/class.h"

namespace orn::host {

struct LocationEngineClasses {
  runtime::Class* engine;
  runtime::Class* routeEngine;
};

// Registers both classes with `imagePath` as their image.
LocationEngineClasses registerLocationEngineClasses(std::string_view imagePath);

class LocationEngine final : public runtime::Object {
 public:
  // What the engines of one host received, across the engines it made.
  struct Counts {
    std::atomic<std::uint64_t> deliveries{0};    // deliveries that reached an engine's own method
    std::atomic<std::uint64_t> locations{0};     // the locations they carried
    std::atomic<std::uint64_t> routeMatched{0};  // deliveries a route engine matched first
  };

  // An engine of `cls`, one of the two classes above.
  static std::shared_ptr<LocationEngine> create(runtime::Class* cls, std::shared_ptr<Counts> counts);

  LocationEngine(runtime::Class* cls, std::shared_ptr<Counts> counts) : Object(cls), counts_(std::move(counts)) {}

  Counts& counts() const noexcept { return *counts_; }

 private:
  const std::shared_ptr<Counts> counts_;
};

}  // namespace orn::host
