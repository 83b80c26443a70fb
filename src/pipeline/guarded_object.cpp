// The guarded getter through which the tracker (and the session) reads host objects.

#include <algorithm>
#include <cstring>

#include "model/host_call.h"
#include "pipeline/pipeline.h"
#include "platform/runtime/runtime.h"

// Asks for the method signature first and sends the message only once its shape is known, so a
// getter of an unexpected type is refused without being called. Null object, missing method, wrong
// shape and a failure caught by the guard all give nullopt.
std::optional<orn::runtime::InvocationResult> readGuardedGetter(orn::runtime::Object* object, std::string_view getterName,
                                                                std::span<const std::string_view> returnPrefixes) {
  using namespace orn::runtime;
  if (object == nullptr) return std::nullopt;
  return ORNGuardedHostCall(
      [&]() -> std::optional<InvocationResult> {
        const SEL selector = sel(getterName);
        const auto signature = methodSignatureForSelector(object, selector);
        // The count includes the receiver and the selector, so 2 means a method with no arguments
        // of its own; "@24@0:8@16" would count 3.
        if (!signature || signature->numberOfArguments() != 2) return std::nullopt;
        const std::string& encoding = signature->returnType.encoding;
        // An empty prefix list matches nothing and so refuses every getter.
        const bool expected = std::any_of(returnPrefixes.begin(), returnPrefixes.end(),
                                          [&encoding](std::string_view prefix) { return encoding.starts_with(prefix); });
        if (!expected) return std::nullopt;
        return invokeWithoutArguments(object, selector);
      },
      [] { return std::optional<InvocationResult>(); });
}

// Null in gives null out, so ORNTrackPipeline can chain reads without checking each step.
orn::runtime::Object* readGuardedObject(orn::runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kObject[] = {"@"};
  const auto result = readGuardedGetter(object, getterName, kObject);
  orn::runtime::Object* value = nullptr;
  // The size test keeps the copy below from reading past a short result.
  if (!result || result->value.size() < sizeof value) return nullptr;
  std::memcpy(&value, result->value.data(), sizeof value);
  return value;
}
