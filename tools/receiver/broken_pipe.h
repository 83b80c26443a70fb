#pragma once

namespace orn::receiver {

// A peer that hangs up while a server writes must not end the process with SIGPIPE. Called on a
// server's listening thread, it covers the worker threads that thread starts (they inherit the
// mask), without changing the process's signal handling.
void blockBrokenPipeSignals();

}  // namespace orn::receiver
