#pragma once
// Bundles (runtime class NSBundle). The main bundle is the folder that holds the host executable
// (for the simulated host, `Runner.app/`); its information dictionary comes from the `Info.json`
// in that folder. A process without a valid one still has a main bundle, with its path, but no
// identifier, which is what keeps the probe inert outside its host.
//
// Methods reached through sends:
//   class method  mainBundle "@16@0:8"
//   instance      bundleIdentifier "@16@0:8" (NSString or nil), bundlePath "@16@0:8",
//                 infoDictionary "@16@0:8" (NSDictionary, empty without a valid Info.json),
//                 objectForInfoDictionaryKey: "@24@0:8@16"
// A main bundle, once handed out, lives for the rest of the process.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/dictionary.h"
#include "platform/foundation/string.h"
#include "platform/runtime/class.h"

namespace orn::bundle {

runtime::Class* bundleClass();

class Bundle final : public runtime::Object {
 public:
  // `info` is the parsed information dictionary; null when the folder has no valid Info.json.
  Bundle(std::string path, std::shared_ptr<foundation::Dictionary> info);

  // Accessors hand out the immutable values at +0, as the runtime methods do.
  foundation::String* path() const noexcept { return path_.get(); }
  // The identifier string, or null when the information dictionary has none.
  foundation::String* identifier() const noexcept;
  foundation::Dictionary* infoDictionary() const noexcept { return info_.get(); }
  // The value of an information dictionary key, or null.
  runtime::Object* objectForInfoDictionaryKey(std::string_view key) const noexcept;

 private:
  std::shared_ptr<foundation::String> path_;
  std::shared_ptr<foundation::Dictionary> info_;
};

// The main bundle: read on first use (thread-safe), then the same object until a test replaces it.
std::shared_ptr<Bundle> mainBundle();
// The main bundle's identifier, or nullopt.
std::optional<std::string> mainBundleIdentifier();

// Tests: reads the main bundle from `folder` instead of the executable's folder; nullopt goes back
// to the executable's folder. The next mainBundle() reads the folder again.
void setMainBundleFolderForTesting(std::optional<std::filesystem::path> folder);

}  // namespace orn::bundle
