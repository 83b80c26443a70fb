#pragma once
// Host classes for the model tests: registered once per name, defined in the host's image.

#include <atomic>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.h"

namespace orn::model::testing {

inline constexpr std::string_view kHostImagePath = "/test/Runner.app/Runner";

// The class with this exact name, registered under `superclass` the first time it is asked for.
inline runtime::Class* hostClass(std::string_view name, runtime::Class* superclass = runtime::rootClass()) {
  if (runtime::Class* existing = runtime::lookUpClass(name)) return existing;
  return runtime::registerClass(name, superclass, kHostImagePath);
}

// A new model class of its own for each call, so that each test defines the getters it needs.
inline runtime::Class* newModelClass(runtime::Class* superclass = runtime::rootClass()) {
  static std::atomic<int> counter{0};
  return runtime::registerClass("Runner.TestAlertModel" + std::to_string(counter.fetch_add(1)), superclass,
                                kHostImagePath);
}

}  // namespace orn::model::testing
