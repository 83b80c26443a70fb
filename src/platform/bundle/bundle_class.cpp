// The runtime face of bundles: NSBundle and its methods.

#include <string>

#include "platform/bundle/bundle.h"
#include "platform/runtime/exception.h"

namespace orn::bundle {
namespace {

using runtime::Object;
using runtime::SEL;

const Bundle& receiver(Object* self, SEL cmd) {
  if (const auto* bundle = dynamic_cast<const Bundle*>(self)) return *bundle;
  throw runtime::Exception(runtime::kInvalidArgumentException,
                           "-[" + std::string(runtime::className(self)) + " " + std::string(cmd->name()) +
                               "]: the receiver is not a bundle");
}

// Held by the main bundle state for the rest of the process, so +0 is safe.
Object* mainBundleMethod(Object*, SEL) { return mainBundle().get(); }

Object* bundleIdentifierMethod(Object* self, SEL cmd) {
  return receiver(self, cmd).identifier();
}

Object* bundlePathMethod(Object* self, SEL cmd) {
  return receiver(self, cmd).path();
}

Object* infoDictionaryMethod(Object* self, SEL cmd) {
  return receiver(self, cmd).infoDictionary();
}

Object* objectForInfoDictionaryKeyMethod(Object* self, SEL cmd, Object* key) {
  return receiver(self, cmd).infoDictionary()->objectForKey(key);
}

}  // namespace

runtime::Class* bundleClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("NSBundle", runtime::rootClass(), runtime::platformImagePath());
    registered->metaclass()->addMethod("mainBundle", &mainBundleMethod, "@16@0:8");
    registered->addMethod("bundleIdentifier", &bundleIdentifierMethod, "@16@0:8");
    registered->addMethod("bundlePath", &bundlePathMethod, "@16@0:8");
    registered->addMethod("infoDictionary", &infoDictionaryMethod, "@16@0:8");
    registered->addMethod("objectForInfoDictionaryKey:", &objectForInfoDictionaryKeyMethod, "@24@0:8@16");
    return registered;
  }();
  return cls;
}

namespace {

// Registered at load, so that the class can be looked up by name before any bundle exists.
[[maybe_unused]] const bool registeredAtLoad = (bundleClass(), true);

}  // namespace

}  // namespace orn::bundle
