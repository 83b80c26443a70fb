#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orn::kernel {

// No caller needs deeper stacks; the bound keeps a capture cheap on hot paths.
inline constexpr std::size_t kMaxReturnAddresses = 256;

// The current thread's return addresses, innermost first: the first entry lies in the function
// that called returnAddresses. At most `maximum` entries (and never more than
// kMaxReturnAddresses); empty when the stack cannot be walked.
std::vector<std::uintptr_t> returnAddresses(std::size_t maximum);

// Replaces the captured stack on every thread with `addresses` (innermost first, still cut to
// `maximum`); an empty list makes the stack unavailable.
void overrideReturnAddresses(std::vector<std::uintptr_t> addresses);
void resetReturnAddresses();

}  // namespace orn::kernel
