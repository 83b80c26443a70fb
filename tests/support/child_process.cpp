/*
 * Runs a program to its end and returns its exit code with what it wrote on both output streams.
 * runProgram points the child's standard output and error at two pipes, drops its own write ends,
 * lets drain gather both streams until they end, and then reaps the child. Waiting before draining
 * could hang: a child blocked on a full pipe never exits.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace orn::support {
namespace {

// Both ends of a pipe, closed when no longer needed.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps these descriptors out of the child; the copies dup2 makes on 1 and 2
    // lack the flag and survive.
    if (pipe2(ends_.data(), O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read() const { return ends_[0]; }
  int write() const { return ends_[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }

 private:
  void closeEnd(int which) {
    if (ends_[which] >= 0) ::close(ends_[which]);
    // Marks the end as closed, so the destructor after an early close does not close a number that
    // may since belong to another file.
    ends_[which] = -1;
  }
  std::array<int, 2> ends_{-1, -1};
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads both pipes until the child closes them, so neither can fill up and block it.
void drain(Pipe& output, Pipe& error, ProgramResult& result) {
  std::array<pollfd, 2> sources{pollfd{output.read(), POLLIN, 0}, pollfd{error.read(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.standardOutput, &result.standardError};
  std::array<char, 65536> buffer{};
  int open = 2;
  while (open > 0) {
    if (poll(sources.data(), sources.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report POLLHUP alone, and
      // the read then returns 0.
      if (sources[i].fd < 0 || sources[i].revents == 0) continue;
      const ssize_t count = ::read(sources[i].fd, buffer.data(), buffer.size());
      if (count > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        sources[i].fd = -1;  // poll skips negative descriptors
        --open;
      }
    }
  }
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw std::invalid_argument("runProgram: no program given");
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers borrow from `arguments`, which outlives the spawn call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  Pipe output;
  Pipe error;
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), output.write(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), error.write(), STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], actions.get(), nullptr, argv.data(), environ);
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "cannot start " + arguments[0]);
  // While this process holds a write end, the pipe never reports its end and drain would wait
  // forever.
  output.closeWrite();
  error.closeWrite();

  ProgramResult result;
  drain(output, error, result);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace orn::support
