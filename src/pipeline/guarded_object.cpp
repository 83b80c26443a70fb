// The guarded object getter through which the tracker (and the session) reads host objects.

#include <cstring>

#include "pipeline/pipeline.h"
#include "platform/runtime/runtime.h"

orn::runtime::Object* readGuardedObject(orn::runtime::Object* object, std::string_view getterName) {
  using namespace orn::runtime;
  if (object == nullptr) return nullptr;
  try {
    const SEL selector = sel(getterName);
    const auto signature = methodSignatureForSelector(object, selector);
    if (!signature || signature->numberOfArguments() != 2 || signature->returnType.code() != '@') return nullptr;
    const InvocationResult result = invokeWithoutArguments(object, selector);
    Object* value = nullptr;
    if (result.value.size() < sizeof value) return nullptr;
    std::memcpy(&value, result.value.data(), sizeof value);
    return value;
  } catch (const Exception&) {
    return nullptr;
  }
}
