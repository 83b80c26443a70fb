// Where a program finds the simulated host, the probe and the shipped drives: the build tree's for
// a program inside it, the installed layout around the command's folder for any other.

#include <gtest/gtest.h>

#include <filesystem>

#include "launch/program_files.h"

namespace orn::host {
namespace {

namespace fs = std::filesystem;

// Compares what programFiles() and programFilesFor() return with files on disk and with the
// expected layouts. The first test looks for the files this test program itself is given; the
// second passes made-up executables and build trees, and takes programFiles() as the answer
// wherever the build tree must be chosen. within() is purely lexical, so the paths it judges need
// not exist: /usr/lib/x against /usr/lib gives x, while /usr/libx gives ../libx and is refused.
bool within(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

TEST(ProgramFilesTest, AProgramOfThisBuildTreeUsesItsBuiltFiles) {
  const ProgramFiles& files = programFiles();
  EXPECT_TRUE(fs::is_regular_file(files.runnerExecutable)) << files.runnerExecutable;
  EXPECT_TRUE(fs::is_regular_file(files.runnerExecutable.parent_path() / "Info.json"));
  EXPECT_TRUE(fs::is_regular_file(files.probeLibrary)) << files.probeLibrary;
  EXPECT_TRUE(fs::is_regular_file(files.drivesDirectory / "2-minutes.json")) << files.drivesDirectory;
}

TEST(ProgramFilesTest, TheBuildTreeIsChosenOnlyForAProgramInsideIt) {
  const ProgramFiles built = programFiles();
  struct Case {
    const char* executable;
    const char* buildTree;
    bool inBuildTree;
  };
  // A trailing slash on the build tree changes nothing, and an empty executable counts as inside.
  // default-2 begins with the text of default but is its sibling, so the comparison must go by
  // whole path components.
  for (const Case& c : {Case{"/work/o/build/default/tools/orrindel", "/work/o/build/default", true},
                        Case{"/work/o/build/default/tests/host/host_test", "/work/o/build/default/", true},
                        Case{"", "/work/o/build/default", true},
                        Case{"/work/o/build/default-2/bin/orrindel", "/work/o/build/default", false},
                        Case{"/usr/bin/orrindel", "/work/o/build/default", false},
                        Case{"/tmp/root/usr/bin/orrindel", "/work/o/build/default", false}}) {
    SCOPED_TRACE(c.executable);
    const ProgramFiles files = programFilesFor(c.executable, c.buildTree);
    if (c.inBuildTree) {
      EXPECT_EQ(files.runnerExecutable, built.runnerExecutable);
      EXPECT_EQ(files.probeLibrary, built.probeLibrary);
      EXPECT_EQ(files.drivesDirectory, built.drivesDirectory);
      continue;
    }
    // Two steps up drop the program's name and its folder: /tmp/root/usr/bin/orrindel gives
    // /tmp/root/usr, so a relocated installation finds its own files.
    const fs::path prefix = fs::path(c.executable).parent_path().parent_path();
    EXPECT_EQ(files.runnerExecutable, prefix / "lib/orrindel/Runner.app/Runner");
    EXPECT_EQ(files.drivesDirectory, prefix / "share/orrindel/drives");
    // lib/<multiarch>/orrindel/, the private library folder.
    EXPECT_EQ(files.probeLibrary.filename(), "Orrindel.so");
    EXPECT_EQ(files.probeLibrary.parent_path().filename(), "orrindel");
    EXPECT_TRUE(within(files.probeLibrary, prefix / "lib")) << files.probeLibrary;
  }
}

}  // namespace
}  // namespace orn::host
