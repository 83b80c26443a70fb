#include "session/guarded_getters.h"

#include <cstring>

#include "platform/runtime/runtime.h"

namespace orn::session {

namespace {

// The return value of a parameterless getter whose return encoding begins with `code`.
std::optional<runtime::InvocationResult> invokeGetter(runtime::Object* object, std::string_view getterName,
                                                      std::string_view codes) {
  if (object == nullptr) return std::nullopt;
  try {
    const runtime::SEL selector = runtime::sel(getterName);
    runtime::Method* method = object->isa()->findMethod(selector);
    if (method == nullptr) return std::nullopt;
    auto signature = runtime::parseMethodSignature(method->types());
    if (!signature || signature->numberOfArguments() != 2) return std::nullopt;
    if (codes.find(signature->returnType.code()) == std::string_view::npos) return std::nullopt;
    return runtime::invokeWithoutArguments(object, selector);
  } catch (const runtime::Exception&) {
    return std::nullopt;
  }
}

}  // namespace

runtime::Object* readGuardedObject(runtime::Object* object, std::string_view getterName) {
  auto result = invokeGetter(object, getterName, "@");
  if (!result || result->value.size() < sizeof(runtime::Object*)) return nullptr;
  runtime::Object* value = nullptr;
  std::memcpy(&value, result->value.data(), sizeof value);
  return value;
}

std::optional<bool> readGuardedBool(runtime::Object* object, std::string_view getterName) {
  auto result = invokeGetter(object, getterName, "Bc");
  if (!result || result->value.empty()) return std::nullopt;
  return result->value.front() != std::byte{0};
}

std::string classNameOf(const runtime::Object* object) {
  return object == nullptr ? std::string() : std::string(runtime::className(object));
}

}  // namespace orn::session
