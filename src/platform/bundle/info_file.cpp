/*
 * Loads a bundle folder's information file and hands back its contents as a dictionary, or null at
 * the first check that fails. The text passes through a bounded read, a strict parse and shape
 * checks on three keys before it is converted to runtime values, so a malformed key is refused
 * before any conversion work.
 */
#include "platform/bundle/info_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/foundation/json_conversion.h"
#include "platform/foundation/value.h"
#include "platform/json/parse.h"
#include "platform/kernel/bounded_file.h"

namespace orn::bundle {
namespace {

constexpr std::size_t kMaxIdentifierLength = 255;
constexpr std::size_t kMaxVersionLength = 64;
constexpr foundation::JsonLimits kInfoLimits{.maxDepth = 16, .maxNodes = 4096};

bool isIdentifierCharacter(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
         (character >= '0' && character <= '9') || character == '.' || character == '-';
}

// "com.example-1.app" passes; "com.my_app" fails on the underscore, and an empty string fails too.
bool isValidIdentifier(const std::string& identifier) {
  return !identifier.empty() && identifier.size() <= kMaxIdentifierLength &&
         std::all_of(identifier.begin(), identifier.end(), isIdentifierCharacter);
}

// A key the bundle interprets is either absent or of its expected shape.
bool keyIsWellFormed(const nlohmann::ordered_json& info, const char* key, std::size_t maxLength,
                     bool (*valid)(const std::string&)) {
  const auto found = info.find(key);
  if (found == info.end()) return true;
  if (!found->is_string()) return false;
  const auto& text = found->get_ref<const std::string&>();
  // The size is in bytes, so non-ASCII text reaches the limit sooner. With a null `valid` only the
  // length counts, and an empty version string is accepted.
  return text.size() <= maxLength && (valid == nullptr || valid(text));
}

}  // namespace

std::shared_ptr<foundation::Dictionary> readInfoFile(const std::filesystem::path& folder) {
  const auto text = kernel::readFileAtMost(folder / kInfoFileName, kMaxInfoFileBytes);
  if (!text) return nullptr;
  const auto parsed = json::parseStrict(*text);
  if (!parsed || !parsed->is_object()) return nullptr;
  if (!keyIsWellFormed(*parsed, "CFBundleIdentifier", kMaxIdentifierLength, &isValidIdentifier) ||
      !keyIsWellFormed(*parsed, "CFBundleShortVersionString", kMaxVersionLength, nullptr) ||
      !keyIsWellFormed(*parsed, "CFBundleVersion", kMaxVersionLength, nullptr)) {
    return nullptr;
  }
  bool truncated = false;
  runtime::Id converted = foundation::fromJson(*parsed, kInfoLimits, truncated);
  // A dictionary cut short by the depth or node limit is refused whole rather than returned with
  // parts missing.
  if (truncated) return nullptr;
  auto* dictionary = foundation::valueAs<foundation::Dictionary>(converted.get());
  if (dictionary == nullptr) return nullptr;
  // Shares ownership with `converted` while pointing at the dictionary, so the converted object
  // outlives this function.
  return std::shared_ptr<foundation::Dictionary>(converted, dictionary);
}

}  // namespace orn::bundle
