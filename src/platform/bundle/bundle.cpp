/*
 * Builds the process's main bundle on first request from a folder and its information file, then
 * answers lookups from the dictionary it read. One mutex guards the cached bundle, the test
 * override and the replaced bundles. A bundle's own fields are set in its constructor and not
 * reassigned here, so the accessors take no lock. Setting an override only drops the cached
 * bundle; the next mainBundle() call does the reading.
 */
#include "platform/bundle/bundle.h"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/bundle/info_file.h"
#include "platform/foundation/value.h"

namespace orn::bundle {

// A null `info` becomes an empty dictionary, so the accessors can use info_ without a null test.
Bundle::Bundle(std::string path, std::shared_ptr<foundation::Dictionary> info)
    : Object(bundleClass()),
      path_(runtime::make<foundation::String>(path)),
      info_(info ? std::move(info) : runtime::make<foundation::Dictionary>()) {}

foundation::String* Bundle::identifier() const noexcept {
  return foundation::valueAs<foundation::String>(info_->objectForKey("CFBundleIdentifier"));
}

runtime::Object* Bundle::objectForInfoDictionaryKey(std::string_view key) const noexcept {
  return info_->objectForKey(key);
}

namespace {

// The folder of the running executable, as the phone's main bundle is the executable's .app folder.
std::filesystem::path executableFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // A failed link read gives an empty path instead of an exception.
  return error ? std::filesystem::path() : executable.parent_path();
}

struct MainBundleState {
  std::mutex mutex;
  std::optional<std::filesystem::path> folderOverride;
  std::shared_ptr<Bundle> current;
  // Bundles replaced by a test override: code may still hold them at +0, so they are kept.
  std::vector<std::shared_ptr<Bundle>> retired;
};

MainBundleState& state() {
  static MainBundleState* instance = std::make_unique<MainBundleState>().release();  // outlives static users
  return *instance;
}

}  // namespace

std::shared_ptr<Bundle> mainBundle() {
  MainBundleState& main = state();
  // Held while the information file is read, so threads racing on the first call wait and receive
  // the same object.
  std::lock_guard lock(main.mutex);
  if (!main.current) {
    // value_or takes a ready value, so the executable's folder is worked out even when an override
    // is set.
    const std::filesystem::path folder = main.folderOverride.value_or(executableFolder());
    main.current = runtime::make<Bundle>(folder.string(), readInfoFile(folder));
  }
  return main.current;
}

std::optional<std::string> mainBundleIdentifier() {
  // This shared pointer keeps the bundle alive until the identifier's text has been copied out.
  const auto bundle = mainBundle();
  const foundation::String* identifier = bundle->identifier();
  return identifier ? std::optional<std::string>(identifier->utf8()) : std::nullopt;
}

void setMainBundleFolderForTesting(std::optional<std::filesystem::path> folder) {
  MainBundleState& main = state();
  std::lock_guard lock(main.mutex);
  main.folderOverride = std::move(folder);
  // With no bundle made yet there is nothing to retire.
  if (main.current) main.retired.push_back(std::move(main.current));
  main.current.reset();
}

}  // namespace orn::bundle
