#pragma once
// Interned selectors: one pointer per method name, compared by identity on the send path.

#include <string>
#include <string_view>

namespace orn::runtime {

class Selector {
 public:
  explicit Selector(std::string name) : name_(std::move(name)) {}
  Selector(const Selector&) = delete;
  Selector& operator=(const Selector&) = delete;

  std::string_view name() const noexcept { return name_; }

 private:
  std::string name_;
};

using SEL = const Selector*;

// The selector for a name; the same pointer for equal names, for the life of the process.
SEL sel(std::string_view name);

}  // namespace orn::runtime
