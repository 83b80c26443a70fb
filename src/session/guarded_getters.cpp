/*
 * Calls getters on host objects by name, but only once the method's signature has been checked, so
 * a getter with another shape gives no value instead of a misread one. The typed readers hand
 * their accepted type encodings to one shared call helper, then turn the returned bytes into a C++
 * value. Element access makes its own check because its method takes an argument. A null object, a
 * mismatched signature and a runtime::Exception end in the same empty or null result, so a caller
 * can't tell them apart.
 */
#include "session/guarded_getters.h"

#include <cstring>

#include "platform/runtime/runtime.h"

namespace orn::session {

namespace {

// The return value of a parameterless getter whose return type's encoding starts with one of
// `prefixes` (each tried in turn), or nothing.
template <std::size_t N>
std::optional<runtime::InvocationResult> invokeGetter(runtime::Object* object, std::string_view getterName,
                                                      const std::string_view (&prefixes)[N]) {
  if (object == nullptr) return std::nullopt;
  try {
    const runtime::SEL selector = runtime::sel(getterName);
    const auto signature = runtime::methodSignatureForSelector(object, selector);
    // The count includes the implicit self and _cmd, so 2 means a getter without parameters.
    if (!signature || signature->numberOfArguments() != 2) return std::nullopt;
    const std::string& encoding = signature->returnType.encoding;
    bool expected = false;
    // A prefix match lets "@" accept an encoding that also carries a class name, such as
    // @"UIButton".
    for (std::string_view prefix : prefixes) expected = expected || encoding.starts_with(prefix);
    if (!expected) return std::nullopt;
    return runtime::invokeWithoutArguments(object, selector);
  } catch (const runtime::Exception&) {
    return std::nullopt;
  }
}

template <class T>
std::optional<T> valueOf(const std::optional<runtime::InvocationResult>& result) {
  // A result shorter than T would make memcpy read past its end; a longer one gives its first
  // sizeof(T) bytes.
  if (!result || result->value.size() < sizeof(T)) return std::nullopt;
  T value{};
  std::memcpy(&value, result->value.data(), sizeof value);
  return value;
}

}  // namespace

std::optional<bool> readGuardedBool(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kBooleans[] = {"B", "c"};
  const auto result = invokeGetter(object, getterName, kBooleans);
  if (!result || result->value.empty()) return std::nullopt;
  // Tests the raw byte instead of copying it into a bool, because a "c" result can hold values
  // other than 0 and 1; 0xFF counts as true.
  return result->value.front() != std::byte{0};
}

// A getter that ran and returned null gives an optional holding nullptr, which differs from
// nullopt.
std::optional<runtime::Object*> readGuardedObjectResult(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kObjects[] = {"@"};
  return valueOf<runtime::Object*>(invokeGetter(object, getterName, kObjects));
}

std::optional<ui::Rect> readGuardedRect(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kRectangles[] = {ui::kRectEncoding};
  return valueOf<ui::Rect>(invokeGetter(object, getterName, kRectangles));
}

std::optional<std::uint64_t> readGuardedUnsigned(runtime::Object* object, std::string_view getterName) {
  static constexpr std::string_view kUnsigned64[] = {"Q", "L"};
  static constexpr std::string_view kUnsigned32[] = {"I"};
  // A 4-byte "I" result would fail the 8-byte size check, so it gets its own attempt and is
  // widened on return.
  if (auto wide = valueOf<std::uint64_t>(invokeGetter(object, getterName, kUnsigned64))) return wide;
  return valueOf<std::uint32_t>(invokeGetter(object, getterName, kUnsigned32));
}

runtime::Object* readGuardedElement(runtime::Object* array, std::uint64_t index) {
  if (array == nullptr) return nullptr;
  try {
    const runtime::SEL selector = runtime::sel("objectAtIndex:");
    const auto signature = runtime::methodSignatureForSelector(array, selector);
    // Three arguments are self, _cmd and the index.
    if (!signature || signature->numberOfArguments() != 3 || signature->returnType.code() != '@') return nullptr;
    const char indexType = signature->arguments[2].code();
    if (indexType != 'Q' && indexType != 'L') return nullptr;
    return runtime::send<runtime::Object*(unsigned long long)>(array, selector, index);
  } catch (const runtime::Exception&) {
    return nullptr;
  }
}

std::string classNameOf(const runtime::Object* object) {
  return object == nullptr ? std::string() : std::string(runtime::className(object));
}

}  // namespace orn::session
