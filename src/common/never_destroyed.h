#pragma once
// Process-wide state that host threads can reach. A host may call exit() while its threads still
// run: exit() destroys static objects while those threads go on, and one of them entering the
// probe then would find its locks and records destroyed. Such state is therefore made on first use
// and never destroyed.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace orn {

// Holds one T, constructed in place in the holder's own storage when the holder is constructed,
// and never destroyed. Declared as a function-local static, the language makes its construction
// thread-safe; its destructor is trivial, so nothing is registered to run at exit. The object sits
// in static storage, so whatever it owns stays reachable for a leak checker.
template <class T>
class NeverDestroyed {
 public:
  template <class... Arguments>
  explicit NeverDestroyed(Arguments&&... arguments) {
    std::construct_at(reinterpret_cast<T*>(storage_), std::forward<Arguments>(arguments)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& get() const noexcept { return *std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() noexcept { return get(); }
  const T& operator*() const noexcept { return get(); }
  T* operator->() noexcept { return &get(); }
  const T* operator->() const noexcept { return &get(); }

 private:
  alignas(T) std::byte storage_[sizeof(T)];
};

}  // namespace orn
