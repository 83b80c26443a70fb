#pragma once

#include <cstddef>

namespace orn::server {

// Raises the soft limit on open file descriptors so that `connections` connections fit beside
// the process's other descriptors. Throws std::runtime_error naming the limit when the hard limit
// does not allow it.
void raiseDescriptorLimitFor(std::size_t connections);

}  // namespace orn::server
