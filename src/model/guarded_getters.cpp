// Guarded getter reads of host objects: the signature is checked before the call, and whatever the
// host raises during it ends the read.

#include "model/guarded_getters.h"

#include <algorithm>
#include <cstring>

#include "model/host_call.h"
#include "platform/runtime/runtime.h"

namespace runtime = orn::runtime;
namespace ui = orn::ui;

namespace {

template <class T>
std::optional<T> valueOf(const std::optional<runtime::InvocationResult>& result) {
  if (!result || result->value.size() < sizeof(T)) return std::nullopt;
  T value{};
  std::memcpy(&value, result->value.data(), sizeof value);
  return value;
}

}  // namespace

std::optional<runtime::InvocationResult> readGuardedGetter(runtime::Object* object, std::string_view getterName,
                                                           std::span<const std::string_view> returnPrefixes) {
  if (object == nullptr) return std::nullopt;
  return ORNGuardedHostCall(
      [&]() -> std::optional<runtime::InvocationResult> {
        const runtime::SEL selector = runtime::sel(getterName);
        const auto signature = runtime::methodSignatureForSelector(object, selector);
        if (!signature || signature->numberOfArguments() != 2) return std::nullopt;
        const std::string& encoding = signature->returnType.encoding;
        const bool expected = std::any_of(returnPrefixes.begin(), returnPrefixes.end(),
                                          [&encoding](std::string_view prefix) { return encoding.starts_with(prefix); });
        if (!expected) return std::nullopt;
        return runtime::invokeWithoutArguments(object, selector);
      },
      [] { return std::optional<runtime::InvocationResult>(); });
}

runtime::Object* readGuardedObject(runtime::Object* object, std::string_view getterName) {
  return readGuardedObjectResult(object, getterName).value_or(nullptr);
}

std::optional<runtime::Object*> readGuardedObjectResult(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kObjects[] = {"@"};
  return valueOf<runtime::Object*>(readGuardedGetter(object, getterName, kObjects));
}

std::optional<bool> readGuardedBool(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kBooleans[] = {"B", "c"};
  const auto result = readGuardedGetter(object, getterName, kBooleans);
  if (!result || result->value.empty()) return std::nullopt;
  return result->value.front() != std::byte{0};
}

std::optional<ui::Rect> readGuardedRect(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kRectangles[] = {ui::kRectEncoding};
  return valueOf<ui::Rect>(readGuardedGetter(object, getterName, kRectangles));
}

std::optional<double> readGuardedDouble(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kDoubles[] = {"d"};
  return valueOf<double>(readGuardedGetter(object, getterName, kDoubles));
}

std::optional<ui::Size> readGuardedSize(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kSizes[] = {ui::kSizeEncoding};
  return valueOf<ui::Size>(readGuardedGetter(object, getterName, kSizes));
}

std::optional<std::uint64_t> readGuardedUnsigned(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kUnsigned64[] = {"Q", "L"};
  static constexpr std::string_view kUnsigned32[] = {"I"};
  if (auto wide = valueOf<std::uint64_t>(readGuardedGetter(object, getterName, kUnsigned64))) return wide;
  return valueOf<std::uint32_t>(readGuardedGetter(object, getterName, kUnsigned32));
}

runtime::Object* readGuardedElement(runtime::Object* array, std::uint64_t index) {
  if (array == nullptr) return nullptr;
  return ORNGuardedHostCall(
      [&]() -> runtime::Object* {
        const runtime::SEL selector = runtime::sel("objectAtIndex:");
        const auto signature = runtime::methodSignatureForSelector(array, selector);
        if (!signature || signature->numberOfArguments() != 3 || signature->returnType.code() != '@') return nullptr;
        const char indexType = signature->arguments[2].code();
        if (indexType != 'Q' && indexType != 'L') return nullptr;
        return runtime::send<runtime::Object*(unsigned long long)>(array, selector, index);
      },
      []() -> runtime::Object* { return nullptr; });
}

std::string classNameOf(const runtime::Object* object) {
  return object == nullptr ? std::string() : std::string(runtime::className(object));
}

runtime::Object* hostSharedApplication() {
  static const runtime::SEL selector = runtime::sel("sharedApplication");
  return runtime::send<runtime::Object*()>(runtime::lookUpClass("UIApplication"), selector);
}
