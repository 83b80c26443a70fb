// What the store makes of extracted alerts: a compact example to show, an identity to group alert
// kinds by, and the digest that fingerprints events and names kinds.

#include <algorithm>
#include <array>

#include "platform/crypto/sha256.h"
#include "platform/foundation/case_mapping.h"
#include "platform/json/object.h"
#include "platform/json/serialize.h"
#include "warning/warning_trace_internal.h"

using nlohmann::ordered_json;

namespace {

constexpr unsigned kCompactDepth = 6;
constexpr std::size_t kCompactElements = 4;
constexpr std::size_t kCompactKeys = 12;
// The keys that say most about an alert come first in a compact example.
constexpr std::array<std::string_view, 12> kPreferredKeys{
    "upcomingAlerts", "stickyAlerts", "fields", "distance",   "distanceText", "imageId",
    "imagePath",      "speedLimit",   "class",  "fieldReads", "readStatus",   "summary"};

constexpr unsigned kIdentityDepth = 9;
constexpr std::size_t kIdentityElements = 24;
// Fields that change while the same alert is approached, and the model reads' bookkeeping.
constexpr std::array<std::string_view, 9> kVaryingKeys{"distance", "distancemeters", "distanceinmeters",
                                                      "distancetext", "currentspeed", "speed",
                                                      "heading",  "bearing",        "fieldreads"};

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  return std::ranges::equal(text, lowerWord, [](char c, char word) {
    return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == word;
  });
}

bool isVaryingKey(std::string_view key) {
  // Plain ASCII, the common case, is compared without making its lower-cased copy.
  if (std::ranges::all_of(key, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::ranges::any_of(kVaryingKeys, [&](std::string_view word) { return equalsIgnoringAsciiCase(key, word); });
  }
  return std::ranges::find(kVaryingKeys, orn::foundation::lowercased(key)) != kVaryingKeys.end();
}

}  // namespace

ordered_json ORNWarningTraceCompact(const ordered_json& value, unsigned depth) {
  if (depth >= kCompactDepth) return {{"truncated", true}};
  if (value.is_array()) {
    ordered_json compact = ordered_json::array();
    for (std::size_t index = 0; index < value.size() && index < kCompactElements; ++index) {
      compact.push_back(ORNWarningTraceCompact(value[index], depth + 1));
    }
    return compact;
  }
  if (!value.is_object()) return value;
  ordered_json compact = orn::json::objectWithRoom(std::min(value.size(), kCompactKeys));
  for (std::string_view preferred : kPreferredKeys) {
    if (const auto found = value.find(std::string(preferred)); found != value.end()) {
      compact[std::string(preferred)] = ORNWarningTraceCompact(*found, depth + 1);
    }
  }
  for (const auto& [key, child] : value.items()) {
    if (compact.size() >= kCompactKeys) break;
    if (compact.contains(key)) continue;
    compact[key] = ORNWarningTraceCompact(child, depth + 1);
  }
  return compact;
}

ordered_json ORNWarningTraceIdentity(const ordered_json& value, unsigned depth) {
  if (depth >= kIdentityDepth) return nullptr;
  if (value.is_array()) {
    ordered_json identity = ordered_json::array();
    auto& elements = identity.get_ref<ordered_json::array_t&>();
    elements.reserve(std::min(value.size(), kIdentityElements));
    for (std::size_t index = 0; index < value.size() && index < kIdentityElements; ++index) {
      elements.push_back(ORNWarningTraceIdentity(value[index], depth + 1));
    }
    return identity;
  }
  if (!value.is_object()) return value;
  ordered_json identity = orn::json::objectWithRoom(value.size());
  // The source's keys are distinct, so members are appended without looking each one up.
  auto& members = identity.get_ref<ordered_json::object_t&>();
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (!isVaryingKey(member.key())) members.emplace_back(member.key(), ORNWarningTraceIdentity(*member, depth + 1));
  }
  return identity;
}

std::string orn::warning::identityText(const ordered_json& alerts) {
  return orn::json::dumpSorted(alerts, {.dropsKey = isVaryingKey, .elements = kIdentityElements, .depth = kIdentityDepth});
}

std::string ORNWarningTraceDigest(std::string_view data) { return orn::crypto::sha256Hex(data); }
