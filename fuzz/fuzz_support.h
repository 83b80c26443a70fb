#pragma once
// What every fuzz target shares: the entry point that libFuzzer and the replay test call, and the
// check that turns a broken property into a finding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// libFuzzer's entry point, defined once by each target; returns 0 (the input is always kept).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orn::fuzz {

// Stops the process with a message naming the broken property when `holds` is false, so that the
// fuzzer keeps the input as a crash and the replay test fails on it.
void require(bool holds, std::string_view property);

inline std::string_view textOf(std::span<const std::uint8_t> input) {
  return {reinterpret_cast<const char*>(input.data()), input.size()};
}

}  // namespace orn::fuzz
