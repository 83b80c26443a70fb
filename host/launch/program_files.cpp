/*
 * Chooses between the build tree's paths and those of an installation. programFiles resolves the
 * running executable and the build tree once, and programFilesFor decides from the two paths
 * alone, without looking whether the chosen files exist.
 */
#include "launch/program_files.h"

#include <algorithm>
#include <system_error>

#include "program_paths.h"

namespace orn::host {
namespace {

// Compared component by component: build/default-2 does not lie inside build/default.
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path inner = path.lexically_normal();
  std::filesystem::path outer = folder.lexically_normal();
  // A trailing separator leaves an empty last component, which would match nothing in `inner`.
  if (!outer.has_filename()) outer = outer.parent_path();  // a trailing separator
  // The folder contains the path when its components run out before a difference is found; a path
  // equal to the folder counts as inside.
  return std::mismatch(inner.begin(), inner.end(), outer.begin(), outer.end()).second == outer.end();
}

std::filesystem::path thisExecutable() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path stands for unknown, which programFilesFor answers with the build tree's files.
  return error ? std::filesystem::path{} : executable;
}

}  // namespace

ProgramFiles programFilesFor(const std::filesystem::path& executable, const std::filesystem::path& buildTree) {
  if (executable.empty() || liesInside(executable, buildTree)) {
    return {paths::kBuiltRunner, paths::kBuiltProbe, paths::kSourceDrives};
  }
  const std::filesystem::path folder = executable.parent_path();
  return {(folder / paths::kInstalledRunner).lexically_normal(), (folder / paths::kInstalledProbe).lexically_normal(),
          (folder / paths::kInstalledDrives).lexically_normal()};
}

const ProgramFiles& programFiles() {
  // The executable's path has its links resolved; so must the build tree's.
  static const ProgramFiles files = [] {
    std::error_code error;
    const std::filesystem::path buildTree = std::filesystem::weakly_canonical(paths::kBuildTree, error);
    return programFilesFor(thisExecutable(), error ? std::filesystem::path(paths::kBuildTree) : buildTree);
  }();
  return files;
}

}  // namespace orn::host
