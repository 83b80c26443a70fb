// The guarded field reader: a model's allow-listed getters, called on the main thread within a
// time budget, each only when its return value can be received as a plain scalar or an object.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"

using nlohmann::ordered_json;
using orn::runtime::Object;
using orn::runtime::SEL;

namespace {

constexpr std::string_view kTypeQualifiers = "rnNoORV";
// An object reference and the scalars that fit a general-purpose or floating-point register.
constexpr std::string_view kReadableReturnCodes = "@BcCsSiIlLqQfd";
// The widest readable return value; wider ones come back through memory or register pairs.
constexpr std::size_t kLongestReadableReturn = 8;

struct Getter {
  std::string_view name;
  SEL selector;
};

const std::array<Getter, kModelGetterNames.size()>& getters() {
  static const auto table = [] {
    std::array<Getter, kModelGetterNames.size()> made{};
    for (std::size_t index = 0; index < made.size(); ++index) {
      made[index] = {kModelGetterNames[index], orn::runtime::sel(kModelGetterNames[index])};
    }
    return made;
  }();
  return table;
}

bool hasGetter(const Object* object, SEL selector) { return object->isa()->findMethod(selector) != nullptr; }

ordered_json statusRecord(std::string_view status) { return {{"status", status}}; }

ordered_json threwRecord() {
  return {{"status", "getter-threw"}, {"summary", "Field read raised an Objective-C exception"}};
}

std::string_view withoutQualifiers(std::string_view type) {
  const std::size_t start = type.find_first_not_of(kTypeQualifiers);
  return start == std::string_view::npos ? std::string_view() : type.substr(start);
}

orn::runtime::MethodSignature signatureOf(const Object* object, SEL selector) {
  auto signature = orn::runtime::methodSignatureForSelector(object, selector);
  // The phone's signature builder raises on an encoding it cannot parse.
  if (!signature) {
    throw orn::runtime::Exception(orn::runtime::kInvalidArgumentException,
                                  "unsupported type encoding for getter " + std::string(selector->name()));
  }
  return std::move(*signature);
}

bool isReadable(const orn::runtime::MethodSignature& signature, std::string_view returnType) {
  return signature.numberOfArguments() == 2 && !returnType.empty() &&
         kReadableReturnCodes.find(returnType.front()) != std::string_view::npos &&
         signature.methodReturnLength() <= kLongestReadableReturn;
}

// Reads one field whose getter exists. Raises the runtime's exception where building the signature,
// the getter or boxing its value does; `value` is set only once the read has succeeded.
ordered_json readField(Object* object, SEL selector, orn::runtime::Id& value) {
  const orn::runtime::MethodSignature signature = signatureOf(object, selector);
  const std::string returnTypeText = signature.returnType.qualifiers + signature.returnType.encoding;
  const std::string_view returnType = withoutQualifiers(returnTypeText);
  const std::string encoding = ORNTruncate128(returnType);
  if (!isReadable(signature, returnType)) return {{"status", "unsupported-getter-ABI"}, {"encoding", encoding}};

  const orn::runtime::InvocationResult result = orn::runtime::invokeWithoutArguments(object, selector);
  // Zeroed and as wide as the widest readable value, so that every code reads its own width.
  std::array<std::byte, kLongestReadableReturn> returned{};
  std::memcpy(returned.data(), result.value.data(), std::min(result.value.size(), returned.size()));
  const char code = returnType.front();
  if (code == '@') {
    Object* returnedObject = nullptr;
    std::memcpy(&returnedObject, returned.data(), sizeof returnedObject);
    ordered_json record = {{"status", returnedObject == nullptr ? "nil" : "read"}, {"encoding", encoding}};
    value = orn::runtime::retain(returnedObject);
    return record;
  }
  ordered_json record = {{"status", "read"}, {"encoding", encoding}};
  value = orn::foundation::Number::fromEncoded(code, returned);
  return record;
}

ordered_json headerOf(const Object* object) { return {{"class", ORNTruncate128(ORNClassName(object))}}; }

ORNModelRead readOffMainThread(const Object* object) {
  ordered_json fieldReads = ordered_json::object();
  for (const Getter& getter : getters()) {
    fieldReads[getter.name] = statusRecord(hasGetter(object, getter.selector) ? "off-main-getters-skipped" : "getter-missing");
  }
  ordered_json record = headerOf(object);
  record["fieldReads"] = std::move(fieldReads);
  record["readStatus"] = "off-main-getters-skipped";
  record["descriptionInvoked"] = false;
  return {std::move(record), orn::runtime::make<orn::foundation::Dictionary>()};
}

ORNModelRead readOnMainThread(Object* object) {
  auto fields = orn::runtime::make<orn::foundation::Dictionary>();
  ordered_json fieldReads = ordered_json::object();
  const double start = orn::dispatch::mediaSeconds();
  for (const Getter& getter : getters()) {
    // Checked before every name, the first included; a getter already running is never cut short.
    if (orn::dispatch::mediaSeconds() - start > kModelReadBudgetSeconds) {
      fieldReads["remainingFields"] = statusRecord("read-time-budget-ended");
      break;
    }
    if (!hasGetter(object, getter.selector)) {
      fieldReads[getter.name] = statusRecord("getter-missing");
      continue;
    }
    orn::runtime::Id value;
    try {
      fieldReads[getter.name] = readField(object, getter.selector, value);
    } catch (const orn::runtime::Exception&) {
      value.reset();
      fieldReads[getter.name] = threwRecord();
    }
    if (value) fields->set(orn::runtime::make<orn::foundation::String>(getter.name), std::move(value));
  }
  ordered_json record = headerOf(object);
  record["fieldReads"] = std::move(fieldReads);
  record["descriptionInvoked"] = false;
  return {std::move(record), std::move(fields)};
}

}  // namespace

ORNModelRead ORNReadModel(Object* object) {
  if (!ORNIsModel(object)) return {ORNObjectSummary(object, "model-class-not-allowlisted"), nullptr};
  if (!orn::dispatch::isMainThread()) return readOffMainThread(object);
  return readOnMainThread(object);
}
