// The sanitizer's word lists: which keys open an alert, which hold private data, which containers
// are descended into and which scalar fields of an alert are kept.

#include <algorithm>
#include <array>
#include <string>

#include "platform/foundation/case_mapping.h"
#include "platform/foundation/utf16.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_value_classes.h"

namespace {

constexpr std::array<std::string_view, 5> kAlertWords{"alert", "warning", "camera", "trafficsign", "roadsign"};
constexpr std::string_view kSignsName = "signs";

constexpr std::array<std::string_view, 15> kSensitiveWords{
    "token",           "password",        "authorization",   "secret",    "email",
    "phone",           "address",         "destination",     "currentlocation", "userlocation",
    "vehiclelocation", "currentposition", "vehicleposition", "latitude",  "longitude"};
constexpr std::array<std::string_view, 5> kSensitiveNames{"lat", "lng", "lon", "x", "y"};

constexpr std::array<std::string_view, 5> kSpeedNames{"speedlimit", "minspeedlimit", "maxspeedlimit", "currentspeed",
                                                      "speed"};
constexpr std::array<std::string_view, 6> kContainerNames{"data", "payload", "result", "overlay", "model", "items"};
constexpr std::array<std::string_view, 26> kAlertFieldNames{
    "id",          "code",     "type",          "kind",         "category",     "alerttype",     "warningtype",
    "signtype",    "signcode", "distance",      "distancemeters", "distanceinmeters", "distancetext", "distanceunit",
    "unit",        "bearing",  "heading",       "direction",    "speedlimit",   "minspeedlimit", "maxspeedlimit",
    "icon",        "iconname", "iconpath",      "imageid",      "imagepath"};

template <std::size_t Count>
bool equalsOne(std::string_view name, const std::array<std::string_view, Count>& list) {
  return std::ranges::find(list, name) != list.end();
}

template <std::size_t Count>
bool containsOne(std::string_view name, const std::array<std::string_view, Count>& list) {
  return std::ranges::any_of(list, [name](std::string_view word) { return name.find(word) != std::string_view::npos; });
}

bool sensitiveForm(std::string_view form) {
  return containsOne(form, kSensitiveWords) || equalsOne(form, kSensitiveNames);
}

bool isAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

namespace orn::warning {

bool isAlertWord(std::string_view lowered) { return containsOne(lowered, kAlertWords) || lowered == kSignsName; }
bool isSpeedName(std::string_view lowered) { return equalsOne(lowered, kSpeedNames); }
bool isContainerName(std::string_view lowered) { return equalsOne(lowered, kContainerNames); }
bool isAlertFieldName(std::string_view lowered) { return equalsOne(lowered, kAlertFieldNames); }

bool isSensitiveKey(std::string_view name, std::string_view lowered) {
  if (sensitiveForm(lowered)) return true;
  // Plain ASCII folds to its lower-cased form; other text may hide a word behind width forms,
  // invisible characters or foldings that lower-casing leaves alone.
  return !isAscii(name) && sensitiveForm(orn::foundation::foldedForComparison(name));
}

KeyWords keyWordsOf(std::string_view key) {
  KeyWords words{.lowered = orn::foundation::lowercased(key), .fieldName = isFieldName(key)};
  words.sensitive = isSensitiveKey(key, words.lowered);
  words.alertWord = isAlertWord(words.lowered);
  words.speedName = isSpeedName(words.lowered);
  words.containerName = isContainerName(words.lowered);
  words.alertFieldName = isAlertFieldName(words.lowered);
  return words;
}

}  // namespace orn::warning

bool ORNWarningTraceKindName(std::string_view name) { return orn::warning::isAlertWord(orn::foundation::lowercased(name)); }

bool ORNWarningTraceSensitiveKey(std::string_view name) {
  return orn::warning::isSensitiveKey(name, orn::foundation::lowercased(name));
}

std::string ORNTruncate96(std::string_view text) {
  const std::string valid = orn::foundation::sanitizeUtf8(text);
  return std::string(orn::foundation::utf16Prefix(valid, 96));
}
