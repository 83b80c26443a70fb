#pragma once
// The simulated host running as a child process, its standard output read line by line (its
// standard error is the caller's own). The child starts with no signal blocked.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launch/file_descriptor.h"

namespace orn::host {

struct HostCommand {
  std::filesystem::path executable;
  std::vector<std::string> arguments;                             // after the program's name
  std::vector<std::pair<std::string, std::string>> environment;  // set over this process's own
};

struct HostExit {
  bool exited = false;  // false: ended by a signal
  int code = -1;        // the exit status when it exited, the signal number otherwise
};

class HostProcess {
 public:
  // A line longer than this is cut there; the rest comes as the next line.
  static constexpr std::size_t kLongestLine = 1 << 20;

  // Starts the host, no shell involved; throws std::system_error when it cannot.
  explicit HostProcess(const HostCommand& command);
  // A host still running is killed and waited for.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The next line of its output without the line break, or nullopt once the output has ended.
  // With an `interruption` descriptor, also nullopt as soon as that one is readable while no line
  // is complete: the caller then knows why (and the output has not ended).
  std::optional<std::string> readLine(int interruption = -1);

  // Drops the output not read yet (so that the host cannot block writing it), then waits for the
  // host to end.
  HostExit wait();

  pid_t pid() const noexcept { return pid_; }

 private:
  pid_t pid_ = -1;
  FileDescriptor output_;
  std::string pending_;
  bool ended_ = false;
  std::optional<HostExit> exit_;
};

}  // namespace orn::host
