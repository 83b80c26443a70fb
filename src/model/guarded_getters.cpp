#include "session/guarded_getters.h"

#include <cstring>

#include "model/host_call.h"
#include "pipeline/pipeline.h"
#include "platform/runtime/runtime.h"

namespace orn::session {

namespace {

template <class T>
std::optional<T> valueOf(const std::optional<runtime::InvocationResult>& result) {
  if (!result || result->value.size() < sizeof(T)) return std::nullopt;
  T value{};
  std::memcpy(&value, result->value.data(), sizeof value);
  return value;
}

}  // namespace

std::optional<bool> readGuardedBool(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kBooleans[] = {"B", "c"};
  const auto result = readGuardedGetter(object, getterName, kBooleans);
  if (!result || result->value.empty()) return std::nullopt;
  return result->value.front() != std::byte{0};
}

std::optional<runtime::Object*> readGuardedObjectResult(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kObjects[] = {"@"};
  return valueOf<runtime::Object*>(readGuardedGetter(object, getterName, kObjects));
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

}  // namespace orn::session
