/*
 * Blocks the three signals, which then stay pending for a signalfd to hand over instead of ending
 * the process. The constructor saves the thread's mask and the destructor puts it back.
 */
#include "orrindel/interruption.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orn::tools {
namespace {

sigset_t endingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  return signals;
}

}  // namespace

Interruption::Interruption() {
  const sigset_t signals = endingSignals();
  // pthread_sigmask returns its error number and does not set errno.
  if (const int error = pthread_sigmask(SIG_BLOCK, &signals, &previousMask_); error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot hold back SIGINT, SIGTERM and SIGHUP");
  }
  signals_ = host::FileDescriptor(::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signals_.isOpen()) {
    // Saved before another call can change it. The mask is restored by hand because the destructor
    // does not run when the constructor throws.
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    throw std::system_error(error, std::generic_category(), "cannot watch for SIGINT, SIGTERM and SIGHUP");
  }
}

Interruption::~Interruption() {
  signals_.reset();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

std::optional<int> Interruption::caught() {
  signalfd_siginfo info{};
  while (true) {
    const ssize_t count = ::read(signals_.get(), &info, sizeof info);
    // Each call takes one signal; a different one that is also pending stays for the next call.
    if (count == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (count < 0 && errno == EINTR) continue;
    return std::nullopt;  // EAGAIN: nothing arrived
  }
}

}  // namespace orn::tools
