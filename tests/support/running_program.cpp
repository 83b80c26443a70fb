/*
 * Keeps a child process running while the caller reads its output, watches its errors and signals
 * it. Standard output is read on demand by readLine, whereas a thread collects standard error from
 * the start, so the child cannot stall on a full error pipe. That thread shares errorText_ and
 * errorEnded_ with waitForError and wait under errorMutex_. wait reaps the child, joins the thread
 * and stores the exit code, which tells later calls and the destructor that the process is gone.
 */
#include "support/running_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

struct SpawnSetup {
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

std::array<int, 2> makePipe() {
  std::array<int, 2> ends{-1, -1};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  return ends;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) throw std::invalid_argument("RunningProgram: no program given");
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::array<int, 2> output = makePipe();
  const std::array<int, 2> error = makePipe();
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, error[1], STDERR_FILENO);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  // The mask set above takes effect only with this flag; otherwise the child would inherit the
  // signals blocked in the calling thread.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);
  const int spawned = posix_spawn(&pid_, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  ::close(output[1]);
  ::close(error[1]);
  output_ = output[0];
  error_ = error[0];
  // The destructor will not run after a throw here, so the read ends are closed by hand.
  if (spawned != 0) {
    ::close(output_);
    ::close(error_);
    throw std::system_error(spawned, std::generic_category(), "cannot start " + arguments[0]);
  }
  errorReader_ = std::thread([this] {
    std::array<char, 4096> buffer{};
    while (true) {
      const ssize_t count = ::read(error_, buffer.data(), buffer.size());
      // Taken after the read, so the lock is not held while the thread blocks for input.
      const std::lock_guard lock(errorMutex_);
      if (count > 0) {
        errorText_.append(buffer.data(), static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        errorEnded_ = true;
      }
      errorArrived_.notify_all();
      if (errorEnded_) return;
    }
  });
}

RunningProgram::~RunningProgram() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!exitCode_) {
    ::kill(pid_, SIGKILL);
    // Also joins the reader, which must finish before error_ is closed and before its std::thread
    // is destroyed.
    wait();
  }
  ::close(output_);
  ::close(error_);
}

std::optional<std::string> RunningProgram::readLine(std::chrono::seconds patience) {
  // Fixed once, so output trickling in without a line break does not extend the patience.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::array<char, 4096> buffer{};
  while (pending_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{output_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) == 0) return std::nullopt;
    const ssize_t count = ::read(output_, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    // A last line without a line break is not returned; it stays in pending_.
    if (count <= 0) return std::nullopt;
    pending_.append(buffer.data(), static_cast<std::size_t>(count));
  }
  // One read may bring several lines: from "a\nb\n" this returns "a", and the next call finds "b"
  // without polling.
  const std::size_t end = pending_.find('\n');
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

bool RunningProgram::waitForError(const std::string& text, std::chrono::seconds patience) {
  std::unique_lock lock(errorMutex_);
  // The end of the stream also wakes the wait, so the text is looked for once more to tell a match
  // from a mere end.
  return errorArrived_.wait_for(lock, patience, [&] { return errorEnded_ || errorText_.find(text) != std::string::npos; }) &&
         errorText_.find(text) != std::string::npos;
}

void RunningProgram::signal(int number) { ::kill(pid_, number); }

RunningProgram::Ending RunningProgram::wait() {
  if (!exitCode_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The reader stops when the error pipe ends, so after the join errorText_ is complete.
    errorReader_.join();
  }
  const std::lock_guard lock(errorMutex_);
  return Ending{*exitCode_, errorText_};
}

}  // namespace orn::support
