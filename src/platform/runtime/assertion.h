#pragma once
// Assertions of the platform: a failed one raises the runtime's internal-inconsistency exception
// naming the description and the source, as the phone's assertion handler does.

#include <string_view>

namespace orn::runtime {

// Throws Exception(kInternalInconsistencyException, ...) when `condition` is false.
void assertThat(bool condition, std::string_view description, std::string_view source);

// Asserts that the caller runs on the main thread.
void assertMainThread(std::string_view description, std::string_view source);

}  // namespace orn::runtime
