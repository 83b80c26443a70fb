/*
 * Builds host models whose getters answer with values chosen by a test, and runs the sanitizer on
 * a payload so that its result can be compared as JSON.
 */
#include "warning_fixture.h"

#include "model/model.h"

namespace orn::warning::testing {
namespace {

constexpr std::string_view kHostImage = "/test/Runner.app/Runner";

// One function serves each getter: the selector it is called with is the key under which model()
// stored the value.
runtime::Object* fieldGetter(runtime::Object* self, runtime::SEL cmd) { return self->associated(cmd).get(); }

}  // namespace

runtime::Class* modelClass(std::string_view name) {
  // Returns the class already registered, so a name is registered once however many models use it.
  if (runtime::Class* existing = runtime::lookUpClass(name)) return existing;
  runtime::Class* cls = runtime::registerClass(name, runtime::rootClass(), kHostImage);
  for (std::string_view getter : kModelGetterNames) cls->addMethod(getter, &fieldGetter, "@16@0:8");
  return cls;
}

Id model(std::string_view className, std::initializer_list<std::pair<std::string_view, Id>> fields) {
  Id made = runtime::make<runtime::Object>(modelClass(className));
  for (const auto& [getter, value] : fields) made->setAssociated(runtime::sel(getter), value);
  return made;
}

ordered_json sanitized(const Id& payload, bool inAlert, ORNWarningTraceSanitizerState* state) {
  ORNWarningTraceSanitizerState local;
  const auto result = ORNWarningTraceSanitize(payload.get(), "", inAlert, 0, state != nullptr ? *state : local);
  // Marks an empty result with a text, so it differs from an empty object.
  return result ? *result : ordered_json("<nothing>");
}

}  // namespace orn::warning::testing
