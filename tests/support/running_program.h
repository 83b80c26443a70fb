#pragma once
// A built program left running while the test talks to it: its standard output read line by
// line, its standard error collected whole. Killed and waited for when it goes, if still running.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orn::support {

class RunningProgram {
 public:
  // Starts `arguments[0]` (a path) with the arguments, no shell involved, with no signal blocked.
  explicit RunningProgram(const std::vector<std::string>& arguments);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // The next line of standard output without its line break; nullopt once the output has ended
  // or nothing came within `patience`.
  std::optional<std::string> readLine(std::chrono::seconds patience = std::chrono::seconds(30));

  // True once standard error holds `text`; false when it did not within `patience`, or ended.
  bool waitForError(const std::string& text, std::chrono::seconds patience = std::chrono::seconds(30));

  void signal(int number);

  // Waits for the end: the exit status (-1 when a signal ended it) and all of standard error.
  struct Ending {
    int exitCode = -1;
    std::string standardError;
  };
  Ending wait();

  pid_t pid() const noexcept { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string pending_;
  std::mutex errorMutex_;
  std::condition_variable errorArrived_;
  std::string errorText_;  // guarded by errorMutex_
  bool errorEnded_ = false;  // guarded by errorMutex_
  std::thread errorReader_;
  std::optional<int> exitCode_;
};

}  // namespace orn::support
