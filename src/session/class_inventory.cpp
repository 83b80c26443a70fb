// The candidate class inventory taken at each start, the keyword test on class names, and the
// record of the optional warning-trace function of a sibling library.

#include <algorithm>
#include <string>

#include "platform/foundation/case_mapping.h"
#include "platform/foundation/string.h"
#include "platform/kernel/loader.h"
#include "platform/runtime/runtime.h"
#include "session/session_internal.h"

using nlohmann::ordered_json;

namespace {

constexpr std::size_t kMaximumInventoryClasses = 40;
constexpr std::size_t kMaximumInventoryMethods = 24;
constexpr std::size_t kLongestInventoryText = 160;

// Gives an empty string when the path is not a String value; buildInventory then lists no class at
// all.
std::string mainBundlePath() {
  using namespace orn::runtime;
  Object* bundle = send<Object*()>(lookUpClass("NSBundle"), sel("mainBundle"));
  Object* path = send<Object*()>(bundle, sel("bundlePath"));
  const auto* text = orn::foundation::valueAs<orn::foundation::String>(path);
  return text ? text->utf8() : std::string();
}

// "/a/b/App" gives "App"; text without a slash comes back whole.
std::string lastPathComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace orn::session {

// A substring test that ignores case: "MyPiPView" becomes "mypipview" and matches "pip", and so
// does "Pipeline". The keywords must stay in lower case, since only the class name is converted.
bool passesKeywordTest(std::string_view className) {
  static constexpr std::string_view kKeywords[] = {"pictureinpicture", "pip",     "floating",     "overlay",
                                                   "warning",          "speedlimit", "currentspeed", "stickyalert"};
  const std::string lower = orn::foundation::lowercased(className);
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [&lower](std::string_view keyword) { return lower.find(keyword) != std::string::npos; });
}

}  // namespace orn::session

void ORNProbe::buildInventory() {
  ordered_json inventory = ordered_json::array();
  const std::string bundlePath = mainBundlePath();
  for (orn::runtime::Class* cls : orn::runtime::classList()) {
    // Counts the classes kept, not those examined, so the inventory holds the first 40 matches in
    // class-list order.
    if (inventory.size() >= kMaximumInventoryClasses) break;
    const std::string& imagePath = cls->imagePath();
    // Without a bundle path nothing is the host's own: an empty path would match every image.
    if (imagePath.empty() || bundlePath.empty() || imagePath.find(bundlePath) == std::string::npos) continue;
    if (!orn::session::passesKeywordTest(cls->name())) continue;
    ordered_json methods = ordered_json::array();
    for (orn::runtime::Method* method : cls->methods()) {
      if (methods.size() >= kMaximumInventoryMethods) break;
      const std::string_view selector = method->selector()->name();
      // An overlong method is left out whole rather than cut, and does not use up one of the 24
      // places.
      if (selector.size() > kLongestInventoryText || method->types().size() > kLongestInventoryText) continue;
      methods.push_back({{"selector", selector}, {"types", method->types()}});
    }
    // Only the image's file name is recorded, not the path that leads to it.
    inventory.push_back({{"class", cls->name()}, {"image", lastPathComponent(imagePath)}, {"methods", std::move(methods)}});
  }
  // The list is built aside and replaces the previous inventory in one step, so entries from an
  // earlier start do not linger.
  lists_->inventory = std::move(inventory);
}

ordered_json ORNProbe::optionalWarningTrace() const {
  // The function is only looked up, never called: the record tells whether it exists and nothing
  // of what it would return.
  const bool available = orn::kernel::findFunction("HVWarningTraceSnapshot") != nullptr;
  return {{"available", available},
          {"contentsIncluded", false},
          {"reason", "external helper payload excluded to keep coordinate/image privacy guarantees"}};
}
