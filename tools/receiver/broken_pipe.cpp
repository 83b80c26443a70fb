/*
 * Blocks SIGPIPE in the calling thread, so that writing to a closed socket fails with EPIPE.
 */
#include "receiver/broken_pipe.h"

#include <signal.h>

namespace orn::receiver {

void blockBrokenPipeSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace orn::receiver
