#pragma once
// Small class hierarchies for the runtime tests, each registered under a unique name.

#include <atomic>
#include <string>

#include "platform/runtime/runtime.h"

namespace orn::runtime::testing {

inline std::string uniqueName(const std::string& base) {
  static std::atomic<int> counter{0};
  return base + "_" + std::to_string(counter.fetch_add(1));
}

inline Class* makeClass(const std::string& base, Class* superclass = nullptr) {
  return registerClass(uniqueName(base), superclass ? superclass : rootClass(), "/test/Test.app/Test");
}

inline Id instanceOf(Class* cls) { return make<Object>(cls); }

}  // namespace orn::runtime::testing
