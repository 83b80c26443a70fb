#pragma once
// Calls the probe makes into host code (getters, element reads, the examination of host objects):
// whatever the host raises there, the runtime's exception or any other, ends that call and stays
// there, so nothing the probe starts can unwind into the host's own call. Only the unwinding of a
// cancelled thread passes, as it must.

#include <cxxabi.h>

#include <utility>

// `call()`, or `fallback()` when host code under it raised.
template <class Call, class Fallback>
auto ORNGuardedHostCall(Call&& call, Fallback&& fallback) -> decltype(std::forward<Call>(call)()) {
  try {
    return std::forward<Call>(call)();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return std::forward<Fallback>(fallback)();
  }
}
