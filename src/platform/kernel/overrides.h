#pragma once

namespace orn::kernel {

// Returns every kernel figure, loader lookup and device property to its real or default
// answer; test fixtures call it so that one test's replacements never leak into the next.
void resetAllOverrides();

}  // namespace orn::kernel
