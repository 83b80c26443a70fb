// The payload sanitizer: walks a channel payload under depth and size limits and keeps only what
// describes alerts. Containers are kept where they hold alerts; scalars only under the alert field
// names; host models are read through their guarded getters; keys that look private, and keys that
// are not field names, are never looked into. A scalar under a kept field reaches the report only
// in a class that cannot carry personal data (small integers, rounded numbers, code words); any
// other is withheld with its length, and counted when it could have been a position.

#include <algorithm>
#include <cmath>
#include <string>

#include "common/never_destroyed.h"
#include "model/model.h"
#include "platform/foundation/foundation.h"
#include "platform/json/object.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_value_classes.h"

using nlohmann::ordered_json;
using orn::runtime::Object;
using namespace orn::warning;
namespace foundation = orn::foundation;

namespace {

constexpr unsigned kDeepestLevel = 7;
constexpr std::uint32_t kNodeLimit = 256;
constexpr std::size_t kAlertDictionaryKeys = 24;
constexpr std::size_t kDictionaryKeys = 128;
constexpr std::size_t kArrayElements = 24;
constexpr std::size_t kLongestKey = 96;
constexpr std::size_t kLongestText = 128;
constexpr std::string_view kImageDataName = "imagebase64data";
constexpr std::size_t kModelRecordMembers = 5;

std::optional<ordered_json> sanitize(Object* value, const KeyWords& key, bool inAlert, unsigned depth,
                                     ORNWarningTraceSanitizerState& state);

// The words of a dictionary key, worked out the first time the payload shows the key.
const KeyWords& wordsOf(const std::string& key, ORNWarningTraceSanitizerState& state) {
  if (const auto known = state.keyWords.find(key); known != state.keyWords.end()) return known->second;
  return state.keyWords.emplace(key, keyWordsOf(key)).first->second;
}

// The placeholders live for the process: payloads are sanitized on host threads while it exits.
const ordered_json& unreadableContainer() {
  static const orn::NeverDestroyed<ordered_json> placeholder(
      ordered_json{{"readStatus", "null-or-unreadable-alert-container"}});
  return *placeholder;
}

const ordered_json& unreadableElement() {
  static const orn::NeverDestroyed<ordered_json> placeholder(ordered_json{{"readStatus", "unreadable-alert-element"}});
  return *placeholder;
}

// The value's kind decides everything below; it is asked once per node, and each kind is then taken
// by a static cast.
template <class T>
const T& as(const foundation::Value& value) {
  return static_cast<const T&>(value);
}

bool hasElements(const foundation::Value* value) {
  if (value == nullptr) return false;
  if (value->valueKind() == foundation::ValueKind::Array) return as<foundation::Array>(*value).count() > 0;
  if (value->valueKind() == foundation::ValueKind::Dictionary) return as<foundation::Dictionary>(*value).count() > 0;
  return false;
}

ordered_json modelRecord(const ORNModelRead& read, std::optional<ordered_json> fields) {
  const ordered_json& record = read.record;
  ordered_json model = orn::json::objectWithRoom(kModelRecordMembers);
  model["class"] = record.contains("class") ? record["class"] : ordered_json("unknown");
  model["fields"] = fields ? std::move(*fields) : ordered_json::object();
  model["fieldReads"] = record.contains("fieldReads") ? record["fieldReads"] : ordered_json::object();
  model["readStatus"] = record.contains("readStatus") ? record["readStatus"] : ordered_json("checked-model-getters");
  model["descriptionInvoked"] = false;
  return model;
}

ordered_json sanitizeModel(Object* model, bool inAlert, unsigned depth, ORNWarningTraceSanitizerState& state) {
  // Identity is the address: the same model met again anywhere in the payload is a cycle.
  if (!state.visitedModels.insert(model).second) {
    state.truncated = true;
    return ORNObjectSummary(model, "model-cycle");
  }
  const ORNModelRead read = ORNReadModel(model);
  const auto className = read.record.find("class");
  const bool alertClass = className != read.record.end() && className->is_string() &&
                          ORNWarningTraceKindName(className->get_ref<const std::string&>());
  if (alertClass && read.fields && read.fields->count() > 0) state.priorityAlert = true;
  return modelRecord(read, sanitize(read.fields.get(), wordsOf("fields", state), inAlert, depth + 1, state));
}

std::optional<ordered_json> sanitizeDictionary(const foundation::Dictionary& dictionary, bool inAlert, unsigned depth,
                                               ORNWarningTraceSanitizerState& state) {
  const std::size_t keyLimit = inAlert ? kAlertDictionaryKeys : kDictionaryKeys;
  ordered_json kept = orn::json::objectWithRoom(std::min(dictionary.count(), keyLimit));
  std::size_t examined = 0;
  for (const auto& [keyObject, child] : dictionary.entries()) {
    if (++examined > keyLimit || ++state.nodes > kNodeLimit) {
      state.truncated = true;
      break;
    }
    const foundation::Value* keyValue = foundation::asValue(keyObject.get());
    if (keyValue == nullptr || keyValue->valueKind() != foundation::ValueKind::String) continue;
    const auto* key = &as<foundation::String>(*keyValue);
    if (key->length() > kLongestKey) continue;
    const KeyWords& words = wordsOf(key->utf8(), state);
    if (words.sensitive || !words.fieldName) continue;
    const bool alertKey = words.alertWord;
    if (alertKey && hasElements(foundation::asValue(child.get()))) state.priorityAlert = true;
    const bool childInAlert = inAlert || alertKey || words.speedName;
    if (!childInAlert && !words.containerName) continue;
    if (auto result = sanitize(child.get(), words, childInAlert, depth + 1, state)) {
      kept[key->utf8()] = std::move(*result);
    } else if (alertKey) {
      kept[key->utf8()] = unreadableContainer();
    }
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

ordered_json sanitizeArray(const foundation::Array& array, const KeyWords& key, bool inAlert, unsigned depth,
                           ORNWarningTraceSanitizerState& state) {
  const auto& elements = array.elements();
  if (elements.size() > kArrayElements) state.truncated = true;
  const std::size_t count = std::min(elements.size(), kArrayElements);
  ordered_json kept = ordered_json::array();
  if (count == 0 || state.nodes >= kNodeLimit) return kept;
  for (std::size_t index = 0; index < count; ++index) {
    if (auto result = sanitize(elements[index].get(), key, inAlert, depth + 1, state)) {
      kept.push_back(std::move(*result));
    } else if (inAlert) {
      kept.push_back(unreadableElement());
    }
    if (state.nodes >= kNodeLimit) break;
  }
  return kept;
}

void countCandidate(std::size_t characters, const KeyWords& key, ORNWarningTraceSanitizerState& state) {
  state.coordinateCandidates.push_back(ordered_json{{"field", key.lowered}, {"characters", characters}});
}

// A value under a kept field outside the kept classes: only its length stays. One that could have
// been a position is also counted among the event's coordinate candidates, by its field name (a
// word of the code) and length.
ordered_json withheld(std::size_t characters, bool couldBePosition, const KeyWords& key,
                      ORNWarningTraceSanitizerState& state) {
  if (couldBePosition) countCandidate(characters, key, state);
  return ordered_json{{"omitted", true}, {"characters", characters}};
}

template <class Integer>
ordered_json integerValue(Integer value, const KeyWords& key, ORNWarningTraceSanitizerState& state) {
  if (isKeptInteger(value)) return ordered_json(value);
  return withheld(decimalLength(value), couldBePosition(static_cast<double>(value)), key, state);
}

std::optional<ordered_json> numberValue(const foundation::Number& number, const KeyWords& key,
                                        ORNWarningTraceSanitizerState& state) {
  if (number.isBoolean() || !std::isfinite(number.doubleValue())) return std::nullopt;
  switch (number.kind()) {
    case foundation::Number::Kind::Signed: return integerValue(number.int64Value(), key, state);
    case foundation::Number::Kind::Unsigned: return integerValue(number.uint64Value(), key, state);
    default: break;
  }
  const double value = number.doubleValue();
  const bool singlePrecision = number.typeCode() == 'f';
  const KeptNumber kept = classifyNumber(value);
  using Verdict = KeptNumber::Verdict;
  if (kept.verdict == Verdict::Kept) return ordered_json(value);
  if (kept.verdict == Verdict::Withheld) {
    return withheld(shortestDecimalLength(value, singlePrecision), couldBePosition(value), key, state);
  }
  // A single-precision number is compared in its own precision: 33.3f rounds to itself.
  const bool changed = singlePrecision ? static_cast<float>(kept.rounded) != static_cast<float>(value) : kept.rounded != value;
  if (changed && couldBePosition(value)) countCandidate(shortestDecimalLength(value, singlePrecision), key, state);
  if (kept.verdict == Verdict::RoundedToInteger) return ordered_json(static_cast<std::int64_t>(kept.rounded));
  return ordered_json(kept.rounded);
}

// A text, number or null found inside an alert.
std::optional<ordered_json> alertScalar(const foundation::Value& value, const KeyWords& key,
                                        ORNWarningTraceSanitizerState& state) {
  const auto* text = value.valueKind() == foundation::ValueKind::String ? &as<foundation::String>(value) : nullptr;
  if (key.lowered == kImageDataName && text != nullptr) {
    return ordered_json{{"omitted", true}, {"characters", text->length()}};
  }
  if (!key.alertFieldName) return std::nullopt;
  if (value.valueKind() == foundation::ValueKind::Number) return numberValue(as<foundation::Number>(value), key, state);
  if (text == nullptr || text->length() > kLongestText || text->utf8().find("://") != std::string::npos) {
    return std::nullopt;
  }
  if (isCodeWord(text->utf8())) return ordered_json(text->utf8());
  return withheld(text->length(), couldHoldPosition(text->utf8()), key, state);
}

// A Foundation value: a container, a scalar, or bytes. Never a host model, whose classes are the host's.
std::optional<ordered_json> sanitizeValue(const foundation::Value& value, const KeyWords& key, bool inAlert,
                                          unsigned depth, ORNWarningTraceSanitizerState& state) {
  switch (value.valueKind()) {
    case foundation::ValueKind::Dictionary:
      return sanitizeDictionary(as<foundation::Dictionary>(value), inAlert, depth, state);
    case foundation::ValueKind::Array:
      return sanitizeArray(as<foundation::Array>(value), key, inAlert, depth, state);
    case foundation::ValueKind::Data:
      return ORNObjectSummary(&value, inAlert ? "object-fields-not-readable" : "unknown-model-class");
    default:
      return inAlert ? alertScalar(value, key, state) : std::nullopt;
  }
}

std::optional<ordered_json> sanitize(Object* value, const KeyWords& key, bool inAlert, unsigned depth,
                                     ORNWarningTraceSanitizerState& state) {
  // Counted before the depth test, so that values refused for depth count against the limit too.
  if (++state.nodes > kNodeLimit || depth > kDeepestLevel) {
    state.truncated = true;
    return std::nullopt;
  }
  if (value == nullptr) return std::nullopt;
  if (const foundation::Value* foundationValue = foundation::asValue(value)) {
    return sanitizeValue(*foundationValue, key, inAlert, depth, state);
  }
  if (ORNIsModel(value)) return sanitizeModel(value, inAlert, depth, state);
  return ORNObjectSummary(value, inAlert ? "object-fields-not-readable" : "unknown-model-class");
}

}  // namespace

std::optional<ordered_json> ORNWarningTraceSanitize(Object* value, std::string_view key, bool inAlert, unsigned depth,
                                                    ORNWarningTraceSanitizerState& state) {
  return sanitize(value, keyWordsOf(key), inAlert, depth, state);
}
