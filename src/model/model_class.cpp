// Which host objects are models the probe may read, decided from their class alone.

#include <algorithm>
#include <string>
#include <string_view>

#include "model/model.h"
#include "platform/foundation/case_mapping.h"
#include "platform/runtime/class.h"

namespace {

// Views and view controllers are never read, whatever their names say.
constexpr std::string_view kExcludedPlatformClasses[] = {"UIView", "UIViewController"};
// Only the host's own model classes: its Swift module, its C-named models and the car-display plugin.
constexpr std::string_view kRequiredPrefixes[] = {"Runner.", "halvora_", "FLTCarPlay"};
constexpr std::string_view kRefusedWords[] = {"auth", "login", "signinmodel", "credential", "account", "userprofile"};
constexpr std::string_view kAcceptedWords[] = {"alert",    "warning", "roadsign",  "trafficsign",
                                               "signmodel", "overlay", "commondata"};

bool isExcludedPlatformObject(const orn::runtime::Object* object) {
  return std::any_of(std::begin(kExcludedPlatformClasses), std::end(kExcludedPlatformClasses),
                     [object](std::string_view name) {
                       const orn::runtime::Class* cls = orn::runtime::lookUpClass(name);
                       return cls != nullptr && orn::runtime::isKindOfClass(object, cls);
                     });
}

template <std::size_t N>
bool containsAny(std::string_view text, const std::string_view (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words),
                     [text](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace

std::string ORNClassName(const orn::runtime::Object* object) { return std::string(orn::runtime::className(object)); }

bool ORNIsModel(const orn::runtime::Object* object) {
  if (isExcludedPlatformObject(object)) return false;
  const std::string name = ORNClassName(object);
  const bool hostPrefix = std::any_of(std::begin(kRequiredPrefixes), std::end(kRequiredPrefixes),
                                      [&name](std::string_view prefix) { return name.starts_with(prefix); });
  if (!hostPrefix) return false;
  const std::string lower = orn::foundation::lowercased(name);
  if (containsAny(lower, kRefusedWords)) return false;
  return containsAny(lower, kAcceptedWords);
}
