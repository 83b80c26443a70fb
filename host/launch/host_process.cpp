#include "launch/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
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
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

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

}  // namespace

HostProcess::HostProcess(const HostCommand& command) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throwError(errno, "cannot make a pipe for the host's output");
  FileDescriptor readEnd(ends[0]);
  const FileDescriptor writeEnd(ends[1]);

  SpawnActions actions;
  // The child's standard output becomes the pipe; every other descriptor of ours closes on exec.
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);

  std::vector<std::string> arguments{command.executable.string()};
  arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> environment = environmentWith(command.environment);
  const std::vector<char*> argv = pointersTo(arguments);
  const std::vector<char*> envp = pointersTo(environment);

  const int error = ::posix_spawn(&pid_, command.executable.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  if (error != 0) throwError(error, "cannot start " + command.executable.string());
  output_ = std::move(readEnd);
}

HostProcess::~HostProcess() {
  if (exit_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::string> HostProcess::readLine() {
  while (true) {
    const auto lineEnd = pending_.find('\n');
    if (lineEnd != std::string::npos || pending_.size() >= kLongestLine || (ended_ && !pending_.empty())) {
      const std::size_t length = std::min({lineEnd, pending_.size(), kLongestLine});
      std::string line = pending_.substr(0, length);
      pending_.erase(0, lineEnd == length ? length + 1 : length);
      return line;
    }
    if (ended_) return std::nullopt;

    char chunk[4096];
    const ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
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
