// Class labels, boolean properties and caller image names for evidence records.

#include "evidence/value_description.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "model/model.h"
#include "platform/foundation/utf16.h"
#include "platform/kernel/callstack.h"
#include "platform/kernel/loader.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr std::size_t kLongestClassLabel = 128;
constexpr std::size_t kReturnAddressesLooked = 12;
constexpr std::size_t kMaximumCallerImages = 4;
constexpr std::size_t kLongestImageName = 80;
constexpr std::string_view kOwnImage = "Orrindel";

std::string_view lastPathComponent(std::string_view path) {
  // A path with no slash is returned whole, and one that ends in a slash gives an empty view,
  // which callerImageNames drops: "/usr/lib/libz.dylib" becomes "libz.dylib". The view points into
  // the caller's string, so it must not outlive it.
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ORNClassLabel(const orn::runtime::Object* object) {
  if (object == nullptr) return "nil";
  return ORNTruncate128(orn::runtime::className(object));
}

std::optional<bool> ORNBoolProperty(orn::runtime::Object* object, std::string_view getterName) {
  if (object == nullptr) return std::nullopt;
  const orn::runtime::SEL getter = orn::runtime::sel(getterName);
  const auto signature = orn::runtime::methodSignatureForSelector(object, getter);
  // The count includes the receiver and the selector that every method takes, so 2 means a getter
  // without parameters. The shape is checked before the call because the invocation passes no
  // arguments.
  if (!signature || signature->numberOfArguments() != 2) return std::nullopt;
  const char code = signature->returnType.code();
  if (code != 'B' && code != 'c') return std::nullopt;
  const orn::runtime::InvocationResult result = orn::runtime::invokeWithoutArguments(object, getter);
  if (result.value.empty()) return std::nullopt;
  // Any non-zero first byte is true, so a "c" getter that returns 2 yields true as well as one
  // that returns 1.
  return result.value.front() != std::byte{0};
}

namespace orn::evidence {

nlohmann::ordered_json callerImageNames() {
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  for (const std::uintptr_t address : kernel::returnAddresses(kReturnAddressesLooked)) {
    // The cap is tested before the next address is looked up. Skipped addresses still use up the
    // 12, so fewer than 4 names may come back even when the stack goes deeper.
    if (names.size() == kMaximumCallerImages) break;
    const auto location = kernel::locateAddress(address);
    if (!location || location->imagePath.empty()) continue;
    // Loader paths are bytes, not always UTF-8; the report is JSON. Names are measured in UTF-16 units.
    const std::string name = foundation::sanitizeUtf8(lastPathComponent(location->imagePath));
    // The own-image test matches a substring, so "OrrindelTests" would be left out too. A name of
    // exactly 80 units is not too long.
    if (name.empty() || name.find(kOwnImage) != std::string::npos || !foundation::fitsUtf16Units(name, kLongestImageName)) {
      continue;
    }
    // Neighbouring frames often lie in one image; keeping the first occurrence preserves the
    // innermost-first order. The linear search is cheap, as names never holds more than 4 entries.
    if (std::ranges::find(names, nlohmann::ordered_json(name)) != names.end()) continue;
    names.push_back(name);
  }
  return names;
}

}  // namespace orn::evidence
