#include "platform/kernel/bounded_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

using orn::kernel::readFileAtMost;

// A pipe reachable by path (/proc/self/fd/N), filled with `contents`; the writing end stays open
// unless `closeWriting`, so a reader that asked for more would wait.
class FilledPipe {
 public:
  FilledPipe(const std::string& contents, bool closeWriting) {
    EXPECT_EQ(::pipe(ends_), 0);
    EXPECT_EQ(::write(ends_[1], contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    if (closeWriting) closeEnd(1);
  }
  ~FilledPipe() {
    closeEnd(0);
    closeEnd(1);
  }
  FilledPipe(const FilledPipe&) = delete;
  FilledPipe& operator=(const FilledPipe&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(ends_[0]); }
  // What is still in the pipe, read through its own reading end.
  std::size_t left() {
    closeEnd(1);
    char buffer[256];
    std::size_t total = 0;
    for (ssize_t count; (count = ::read(ends_[0], buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(count);
    return total;
  }

 private:
  void closeEnd(int end) {
    if (ends_[end] >= 0) ::close(ends_[end]);
    ends_[end] = -1;
  }
  int ends_[2] = {-1, -1};
};

TEST(BoundedFile, ReadsAFileOfUpToTheLimitWhole) {
  FilledPipe exactly(std::string(100, 'a'), true);
  EXPECT_EQ(readFileAtMost(exactly.path(), 100), std::string(100, 'a'));

  FilledPipe empty("", true);
  EXPECT_EQ(readFileAtMost(empty.path(), 100), std::string());
}

TEST(BoundedFile, RefusesALongerFileAfterReadingOneBytePastTheLimit) {
  FilledPipe longer(std::string(110, 'a'), false);
  EXPECT_EQ(readFileAtMost(longer.path(), 100), std::nullopt);
  EXPECT_EQ(longer.left(), 9u);

  EXPECT_EQ(readFileAtMost("/dev/zero", 1024 * 1024), std::nullopt);
}

TEST(BoundedFile, NothingComesOfAPathThatCannotBeRead) {
  EXPECT_EQ(readFileAtMost("/nonexistent/file", 100), std::nullopt);
  EXPECT_EQ(readFileAtMost("/", 100), std::nullopt);  // a directory
}

}  // namespace
