#include "platform/kernel/callstack.h"

#include "common/never_destroyed.h"
#include "platform/kernel/overridable.h"

#include <execinfo.h>

#include <algorithm>
#include <array>

namespace orn::kernel {
namespace {

// Frames the unwinder may report before the caller's: this function's own and, in sanitizer
// builds, an interceptor wrapped around backtrace().
constexpr std::size_t kFramesBeforeCaller = 4;

Overridable<std::vector<std::uintptr_t>>& stackFigure() {
  static orn::NeverDestroyed<Overridable<std::vector<std::uintptr_t>>> figure;
  return *figure;
}

}  // namespace

// Kept out of line so that __builtin_return_address(0) is the return address into the caller.
[[gnu::noinline]] std::vector<std::uintptr_t> returnAddresses(std::size_t maximum) {
  const std::size_t wanted = std::min(maximum, kMaxReturnAddresses);
  if (const auto replaced = stackFigure().overridden()) {
    const auto kept = std::min(wanted, replaced->size());
    return std::vector<std::uintptr_t>(replaced->begin(),
                                       replaced->begin() + static_cast<std::ptrdiff_t>(kept));
  }
  if (wanted == 0) {
    return {};
  }
  std::array<void*, kMaxReturnAddresses + kFramesBeforeCaller> frames{};
  const auto captured = static_cast<std::size_t>(
      std::max(0, backtrace(frames.data(), static_cast<int>(wanted + kFramesBeforeCaller))));

  // The stack proper starts at the caller's frame. How many frames the unwinder reports above it
  // depends on the build, so it is found rather than skipped by a fixed count.
  const void* caller = __builtin_return_address(0);
  const std::size_t searchEnd = std::min(captured, kFramesBeforeCaller + 1);
  std::size_t first = 0;
  while (first < searchEnd && frames[first] != caller) {
    ++first;
  }
  if (first == searchEnd) {
    return {};
  }
  const std::size_t end = std::min(captured, first + wanted);
  std::vector<std::uintptr_t> addresses;
  addresses.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) {
    addresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  }
  return addresses;
}

void overrideReturnAddresses(std::vector<std::uintptr_t> addresses) {
  stackFigure().set(std::move(addresses));
}

void resetReturnAddresses() { stackFigure().reset(); }

}  // namespace orn::kernel
