#pragma once
// The signals that end a command run from a terminal or a service manager (SIGINT, SIGTERM,
// SIGHUP), held back so that the command can end what it started and remove its files first.
//
// From construction, the three are blocked in the calling thread and in every thread it starts
// afterwards, and arrive as data on descriptor() instead: make it before any thread is started.
// Children started with host::HostProcess do not inherit the block. When it goes, the signals'
// usual effect returns (one that arrived meanwhile and was not taken with caught() then ends the
// process).

#include <signal.h>

#include <optional>

#include "launch/file_descriptor.h"

namespace orn::tools {

class Interruption {
 public:
  Interruption();
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // Readable while a signal waits to be taken.
  int descriptor() const noexcept { return signals_.get(); }

  // The signal that arrived, taken, or nullopt when none has; never waits.
  std::optional<int> caught();

 private:
  sigset_t previousMask_;
  host::FileDescriptor signals_;
};

// The exit status of a command that ends on `signal`: 128 plus its number, as shells report it.
constexpr int exitStatusFor(int signal) { return 128 + signal; }

}  // namespace orn::tools
