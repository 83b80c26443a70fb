/*
 * Copies a runner's executable and its Info.json into a like-named folder elsewhere, giving the
 * copy another bundle identifier. The information is read and checked before anything is created,
 * so a malformed file leaves the target folder untouched.
 */
#include "launch/runner_bundle.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/json/parse.h"
#include "platform/json/serialize.h"

namespace orn::host {
namespace {

constexpr const char* kInfoFile = "Info.json";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  // Streaming a buffer that yields no characters sets the fail bit, so an empty file is reported
  // as unreadable too.
  if (!file || !(contents << file.rdbuf())) throw std::runtime_error("cannot read " + path.string());
  return std::move(contents).str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << contents;
  // Flushing here brings a late write error to light, which the destructor would swallow. A failed
  // open shows here as well.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::filesystem::path copyRunnerBundle(const std::filesystem::path& runnerExecutable, const std::filesystem::path& folder,
                                       std::string_view bundleIdentifier) {
  const std::filesystem::path infoFile = runnerExecutable.parent_path() / kInfoFile;
  std::optional<nlohmann::ordered_json> info = json::parseStrict(readFile(infoFile));
  if (!info || !info->is_object()) throw std::runtime_error(infoFile.string() + " is not a JSON object");
  (*info)["CFBundleIdentifier"] = bundleIdentifier;

  // For /x/Runner.app/Runner and the folder /tmp/a this gives /tmp/a/Runner.app.
  const std::filesystem::path bundle = folder / runnerExecutable.parent_path().filename();
  std::filesystem::create_directories(bundle);
  const std::filesystem::path executable = bundle / runnerExecutable.filename();
  // A copy already there is replaced, so the same folder can be used again.
  std::filesystem::copy_file(runnerExecutable, executable, std::filesystem::copy_options::overwrite_existing);
  writeFile(bundle / kInfoFile, json::dumpCompact(*info));
  return executable;
}

}  // namespace orn::host
