// Address-to-image and name-to-function lookups through the dynamic loader.
#include "platform/kernel/loader.h"

#include "common/never_destroyed.h"
#include "platform/kernel/overridable.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

namespace orn::kernel {
namespace {

Overridable<AddressLocator>& locatorOverride() {
  static orn::NeverDestroyed<Overridable<AddressLocator>> figure;
  return *figure;
}

Overridable<FunctionFinder>& finderOverride() {
  static orn::NeverDestroyed<Overridable<FunctionFinder>> figure;
  return *figure;
}

// The loader names the main executable by the text it was started with (argv[0], often
// relative); the kernel knows its real path.
const std::string& mainExecutablePath() {
  // Kept for the process: threads still look addresses up while it exits.
  static const orn::NeverDestroyed<std::string> path([] {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : target.string();
  }());
  return *path;
}

std::optional<ImageLocation> askLoader(std::uintptr_t address) {
  Dl_info info{};
  void* extra = nullptr;
  if (dladdr1(reinterpret_cast<const void*>(address), &info, &extra, RTLD_DL_LINKMAP) == 0 ||
      info.dli_fbase == nullptr) {
    return std::nullopt;
  }
  const auto* map = static_cast<const link_map*>(extra);
  const bool isMainExecutable = map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0';
  std::string path;
  if (isMainExecutable && !mainExecutablePath().empty()) {
    path = mainExecutablePath();
  } else if (info.dli_fname != nullptr) {
    path = info.dli_fname;
  }
  if (path.empty()) {
    return std::nullopt;
  }
  ImageLocation location{std::move(path), reinterpret_cast<std::uintptr_t>(info.dli_fbase),
                         std::nullopt};
  if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
    location.symbol = NearestSymbol{info.dli_sname, reinterpret_cast<std::uintptr_t>(info.dli_saddr)};
  }
  return location;
}

void* searchLoadedImages(std::string_view name) {
  // A name with an embedded NUL would silently be looked up as its prefix.
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    return nullptr;
  }
  return dlsym(RTLD_DEFAULT, std::string(name).c_str());
}

}  // namespace

std::optional<ImageLocation> locateAddress(std::uintptr_t address) {
  if (const auto locator = locatorOverride().overridden()) {
    return (*locator)(address);
  }
  return askLoader(address);
}

void overrideAddressLocator(AddressLocator locator) {
  if (!locator) {
    resetAddressLocator();
    return;
  }
  locatorOverride().set(std::move(locator));
}

void resetAddressLocator() { locatorOverride().reset(); }

void* findFunction(std::string_view name) {
  if (const auto finder = finderOverride().overridden()) {
    return (*finder)(name);
  }
  return searchLoadedImages(name);
}

void overrideFunctionFinder(FunctionFinder finder) {
  if (!finder) {
    resetFunctionFinder();
    return;
  }
  finderOverride().set(std::move(finder));
}

void resetFunctionFinder() { finderOverride().reset(); }

}  // namespace orn::kernel
