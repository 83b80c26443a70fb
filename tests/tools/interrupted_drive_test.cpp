// SIGINT, SIGTERM and SIGHUP in the middle of a drive: the command ends its host, removes every
// temporary file and folder it made, and exits 128 plus the signal's number.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "launch/file_descriptor.h"
#include "launch/host_process.h"
#include "launch/private_directory.h"
#include "receiver/loopback_receiver.h"
#include "receiver/upload_verification.h"

namespace {

// The process ids whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = 0;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(pid);
  }
  return children;
}

// A descriptor that becomes readable once the process has ended.
orn::host::FileDescriptor watchProcess(pid_t pid) {
  return orn::host::FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool hasEnded(const orn::host::FileDescriptor& process) {
  pollfd watched{process.get(), POLLIN, 0};
  return ::poll(&watched, 1, 0) == 1;
}

std::vector<std::filesystem::path> entriesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

struct Interruption {
  const char* name;
  int signal;
  // The drive's options: each way the command makes temporary files (the drive's folder and the
  // embedded receiver's, a relay's, a copy of the host's bundle).
  std::function<std::vector<std::string>(orn::receiver::LoopbackReceiver&, const std::filesystem::path&)> options;
};

void PrintTo(const Interruption& interruption, std::ostream* out) { *out << interruption.name; }

class InterruptedDriveTest : public ::testing::TestWithParam<Interruption> {
 protected:
  orn::host::PrivateDirectory folder_;
  std::string code_ = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver_{code_};
};

TEST_P(InterruptedDriveTest, EndsTheHostRemovesEveryTemporaryFileAndExitsWithTheSignal) {
  // The command's temporary folders go where TMPDIR says: a folder of this test's own.
  const std::filesystem::path temporary = folder_.path() / "tmp";
  std::filesystem::create_directory(temporary);
  const std::filesystem::path codeFile = folder_.path() / "upload-code";
  orn::host::writePrivateFile(codeFile, code_);
  std::vector<std::string> arguments{"drive", "--realtime"};
  for (std::string& option : GetParam().options(receiver_, codeFile)) arguments.push_back(std::move(option));

  orn::host::HostProcess orrindel({ORRINDEL_TOOL, arguments, {{"TMPDIR", temporary.string()}}});
  // On the real clock the 2-minute drive has just begun when the host tells its first step.
  std::optional<std::string> line;
  while ((line = orrindel.readLine()) && line->find("  host ") == std::string::npos) {
  }
  ASSERT_TRUE(line) << "the drive ended before the host did anything";
  EXPECT_FALSE(entriesIn(temporary).empty()) << "the drive made no temporary files";
  const std::vector<pid_t> hosts = childrenOf(orrindel.pid());
  ASSERT_EQ(hosts.size(), 1u);
  const orn::host::FileDescriptor host = watchProcess(hosts.front());
  ASSERT_TRUE(host.isOpen());

  ASSERT_EQ(::kill(orrindel.pid(), GetParam().signal), 0);
  const orn::host::HostExit exit = orrindel.wait();

  EXPECT_TRUE(exit.exited) << "ended by signal " << exit.code;
  EXPECT_EQ(exit.code, 128 + GetParam().signal);
  EXPECT_TRUE(hasEnded(host)) << "the host outlived the command";
  EXPECT_EQ(entriesIn(temporary), std::vector<std::filesystem::path>{});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedDriveTest,
    ::testing::Values(
        Interruption{"InterruptToTheEmbeddedReceiver", SIGINT,
                     [](orn::receiver::LoopbackReceiver&, const std::filesystem::path&) { return std::vector<std::string>{}; }},
        Interruption{"TerminateThroughARelay", SIGTERM,
                     [](orn::receiver::LoopbackReceiver& receiver, const std::filesystem::path& codeFile) {
                       return std::vector<std::string>{"--receiver", receiver.receiver().endpoint(), "--ca-file",
                                                       receiver.caFile().string(), "--code-file", codeFile.string()};
                     }},
        Interruption{"HangUpInAnotherBundle", SIGHUP,
                     [](orn::receiver::LoopbackReceiver&, const std::filesystem::path&) {
                       return std::vector<std::string>{"--bundle-id", "com.example.other"};
                     }}),
    [](const ::testing::TestParamInfo<Interruption>& interruption) { return std::string(interruption.param.name); });

}  // namespace
