/*
 * Starts a program with its standard output joined to a pipe, hands that output over as lines and
 * collects the exit status. The constructor prepares arguments, environment, descriptor actions
 * and signal mask, then spawns. readLine moves bytes from the pipe into pending_ and cuts lines
 * from there; wait drains the pipe through readLine before it reaps the child. exit_ remembers the
 * result, so that wait can be called again and the destructor leaves a reaped child alone.
 */
#include "launch/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <system_error>

extern char** environ;

namespace orn::host {
namespace {

[[noreturn]] void throwError(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// This process's environment with `overrides` set over it, as "NAME=value" texts.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    // Split at the first '=', so "A=b=c" gives the name A and the value "b=c". Of repeated names
    // the first one stays, and an entry without '=' is dropped.
    if (equals != std::string::npos) variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  for (const auto& [name, value] : overrides) variables[name] = value;
  std::vector<std::string> texts;
  for (const auto& [name, value] : variables) texts.push_back(name + '=' + value);
  return texts;
}

// The pointers execve wants, into texts that outlive the call.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The pointers lead into the strings' own buffers, so `texts` must not change until the spawn
  // has returned.
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Pairs init with destroy, so that the actions are released even when a later step of the spawn
// throws. Copying is barred because both copies would destroy the same structure.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The child starts with no signal blocked, whatever its launcher holds back for itself (a command
// that blocks SIGINT to clean up first still has a host that Ctrl-C ends).
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // Without this flag posix_spawn ignores the mask set above.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const noexcept { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Waits until `output` has something to read (or has ended); false when `interruption` became
// readable first.
bool awaitOutput(int output, int interruption) {
  std::array<pollfd, 2> watched{pollfd{output, POLLIN, 0}, pollfd{interruption, POLLIN, 0}};
  while (true) {
    // Without an interruption only the first entry is polled, and the second keeps its initial
    // revents of 0. The timeout of -1 waits without limit.
    const int ready = ::poll(watched.data(), interruption >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throwError(errno, "cannot wait for the host's output");
    // Tested first, so the interruption wins when both are ready. Comparing with 0 instead of
    // POLLIN also catches a hang-up, which may be all that poll reports once the writer is gone.
    if (watched[1].revents != 0) return false;
    if (watched[0].revents != 0) return true;
  }
}

}  // namespace

HostProcess::HostProcess(const HostCommand& command) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throwError(errno, "cannot make a pipe for the host's output");
  FileDescriptor readEnd(ends[0]);
  // Closed when the constructor returns. If this process kept a write end open, its reads would
  // never see the end of the output.
  const FileDescriptor writeEnd(ends[1]);

  SpawnActions actions;
  // The child's standard output becomes the pipe; every other descriptor of ours closes on exec.
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);

  std::vector<std::string> arguments{command.executable.string()};
  arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> environment = environmentWith(command.environment);
  const std::vector<char*> argv = pointersTo(arguments);
  const std::vector<char*> envp = pointersTo(environment);

  const SpawnAttributes attributes;
  const int error =
      ::posix_spawn(&pid_, command.executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  // posix_spawn returns its error number, so errno is not consulted.
  if (error != 0) throwError(error, "cannot start " + command.executable.string());
  output_ = std::move(readEnd);
}

HostProcess::~HostProcess() {
  // Once exit_ is set the child has been reaped and its pid may belong to another process. A pid
  // of 0 or -1 would make kill signal a whole group of processes.
  if (exit_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::string> HostProcess::readLine(int interruption) {
  while (true) {
    const auto lineEnd = pending_.find('\n');
    if (lineEnd != std::string::npos || pending_.size() >= kLongestLine || (ended_ && !pending_.empty())) {
      // npos is the largest size_t, so the minimum passes over it when there is no line break.
      // "ab\ncd" gives a length of 2 and erases 3 characters, leaving "cd". When the limit cuts a
      // line, only the returned part is erased and the break stays for later.
      const std::size_t length = std::min({lineEnd, pending_.size(), kLongestLine});
      std::string line = pending_.substr(0, length);
      pending_.erase(0, lineEnd == length ? length + 1 : length);
      return line;
    }
    if (ended_) return std::nullopt;
    if (!awaitOutput(output_.get(), interruption)) return std::nullopt;

    char chunk[4096];
    const ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    // A read error ends the output just as a count of 0 does. The loop then goes round once more,
    // so that an unfinished last line is still returned.
    if (count <= 0) {
      ended_ = true;
      output_.reset();
    } else {
      pending_.append(chunk, static_cast<std::size_t>(count));
    }
  }
}

HostExit HostProcess::wait() {
  if (exit_) return *exit_;
  // Called without an interruption, so nullopt can only mean that the output has ended.
  while (readLine()) {
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throwError(errno, "cannot wait for the host");
  }
  exit_ = WIFEXITED(status) ? HostExit{true, WEXITSTATUS(status)} : HostExit{false, WTERMSIG(status)};
  return *exit_;
}

}  // namespace orn::host
