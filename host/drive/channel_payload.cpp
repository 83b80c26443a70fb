/*
 * Checks JSON channel payloads, decodes their base64 and puts send numbers into their texts.
 * problemWith is the gate: it sends an object holding "$raw" to rawProblem and everything else to
 * Checker, which walks the tree and returns the first problem with its path. rawBytes relies on
 * that gate having passed, and decodes the same text again through decodeBase64. The number-mark
 * functions are a separate path that walks any JSON value without checking it. Nothing here keeps
 * state between calls.
 */
#include "drive/channel_payload.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "drive/model_fields.h"

namespace orn::host::payload {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::pair<std::string_view, TypedList>, 5> kTypedLists{{
    {"$uint8", TypedList::UInt8},
    {"$int32", TypedList::Int32},
    {"$int64", TypedList::Int64},
    {"$float32", TypedList::Float32},
    {"$float64", TypedList::Float64},
}};

// Unsigned numbers are compared as uint64, since a cast to int64 would turn values above its
// maximum negative. For UInt8, 300 fails against 255 in the first branch, while -1 goes on to the
// signed comparison and fails against 0.
template <class Integer>
bool fitsIn(const ordered_json& number) {
  if (number.is_number_unsigned()) return number.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Integer>::max());
  // Refuses numbers stored as floating point, so 3.0 does not fit an integer list even though its
  // value is whole.
  if (!number.is_number_integer()) return false;
  const std::int64_t value = number.get<std::int64_t>();
  return value >= static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) &&
         value <= static_cast<std::int64_t>(std::numeric_limits<Integer>::max());
}

bool fitsIn(const ordered_json& element, TypedList list) {
  switch (list) {
    case TypedList::UInt8: return fitsIn<std::uint8_t>(element);
    case TypedList::Int32: return fitsIn<std::int32_t>(element);
    case TypedList::Int64: return fitsIn<std::int64_t>(element);
    case TypedList::Float32:
    // The type test must come first: get<double> throws on an element that is not a number.
    case TypedList::Float64: return element.is_number() && std::isfinite(element.get<double>());
  }
  return false;
}

// check and checkModel call each other down the tree. An empty result accepts a branch, so the
// first problem met in document order ends the walk.
class Checker {
 public:
  explicit Checker(std::size_t deepest) : deepest_(deepest) {}

  // The root has depth 0, and plain values count as a level too. With deepest_ 1, [1] passes, but
  // [[1]] is refused because its number is at depth 2. Testing before descending also bounds the
  // recursion.
  std::optional<std::string> check(const ordered_json& value, const std::string& where, std::size_t depth) const {
    if (depth > deepest_) return where + ": nested deeper than " + std::to_string(deepest_) + " levels";
    if (value.is_array()) {
      for (std::size_t index = 0; index < value.size(); ++index) {
        if (auto problem = check(value[index], where + '[' + std::to_string(index) + ']', depth + 1)) return problem;
      }
      return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    // Must precede the one-key case: a model without fields has a single key, which would
    // otherwise end up reported as unknown.
    if (value.contains(kModel)) return checkModel(value, where, depth);
    // The special keys count only when alone. {"$bytes": "QQ==", "a": 1} has two keys, so it
    // reaches the loop below and is refused for its "$" key.
    if (value.size() == 1) {
      const std::string& key = value.begin().key();
      if (key == kBytes) {
        const ordered_json& text = value.begin().value();
        if (!text.is_string() || !decodeBase64(text.get_ref<const std::string&>())) return where + ": \"$bytes\" must be base64 text";
        return std::nullopt;
      }
      if (const auto list = typedListNamed(key)) return checkTypedList(value.begin().value(), *list, where, key);
    }
    for (const auto& [key, element] : value.items()) {
      // Reached only below the root, as problemWith takes a root with "$raw" elsewhere. It comes
      // before the general "$" test to give the more telling message.
      if (key == kRaw) return where + ": \"$raw\" stands only for a whole payload";
      if (key.starts_with('$')) return where + ": unknown key \"" + key + "\"";
      if (auto problem = check(element, where + '.' + key, depth + 1)) return problem;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> checkModel(const ordered_json& value, const std::string& where, std::size_t depth) const {
    const ordered_json& name = value.at(kModel);
    if (!name.is_string() || name.get_ref<const std::string&>().empty()) return where + ": \"$model\" must name a class";
    const auto fields = value.find(kModelFields);
    // Counting keys finds strays without naming them: {"$model": "A", "field": {}} has two keys
    // but no "fields", so 2 differs from the expected 1.
    if (value.size() != (fields == value.end() ? 1 : 2)) return where + ": a model has only \"$model\" and \"fields\"";
    if (fields == value.end()) return std::nullopt;
    if (!fields->is_object()) return where + ": \"fields\" must be an object";
    for (const auto& [key, element] : fields->items()) {
      // The getter's own type is tested first, then the general rules. The "fields" object adds no
      // level itself: its values are one deeper than the model.
      if (auto problem = problemWithModelField(name.get_ref<const std::string&>(), key, element)) {
        return where + '.' + key + ": " + *problem;
      }
      if (auto problem = check(element, where + '.' + key, depth + 1)) return problem;
    }
    return std::nullopt;
  }

  static std::optional<std::string> checkTypedList(const ordered_json& elements, TypedList list, const std::string& where,
                                                   const std::string& key) {
    const std::string expected = where + ": \"" + key + "\" must be a list of numbers that fit its type";
    if (!elements.is_array()) return expected;
    for (const ordered_json& element : elements) {
      if (!fitsIn(element, list)) return expected;
    }
    return std::nullopt;
  }

  const std::size_t deepest_;
};

// A raw message: "$raw" with base64 text, and an optional "size" no smaller than its bytes.
std::optional<std::string> rawProblem(const ordered_json& payload, std::size_t largest) {
  const std::string tooLong = "payload: a raw message is at most " + std::to_string(largest) + " bytes";
  for (const auto& [key, value] : payload.items()) {
    if (key != kRaw && key != kRawSize) return "payload: a raw message has only \"$raw\" and \"size\"";
  }
  const ordered_json& text = payload.at(kRaw);
  const auto bytes = text.is_string() ? decodeBase64(text.get_ref<const std::string&>()) : std::nullopt;
  if (!bytes) return "payload: \"$raw\" must be base64 text";
  if (bytes->size() > largest) return tooLong;
  const auto size = payload.find(kRawSize);
  if (size == payload.end()) return std::nullopt;
  // Comparing as double keeps a negative size negative; converted to an unsigned type it would
  // become huge. The integer test comes first, so the conversions only see numbers.
  if (!size->is_number_integer() || size->get<double>() < static_cast<double>(bytes->size()) ||
      size->get<double>() > static_cast<double>(largest)) {
    return "payload: \"size\" must be a whole number from the length of \"$raw\" (" + std::to_string(bytes->size()) +
           " bytes) to " + std::to_string(largest);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TypedList> typedListNamed(std::string_view key) {
  for (const auto& [name, list] : kTypedLists) {
    if (name == key) return list;
  }
  return std::nullopt;
}

std::optional<std::vector<std::byte>> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock takes its length as an int, so a longer text must be refused before the cast.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  // Four characters give at most three bytes. For "QQ==" the buffer has 3, the decoder reports 3,
  // and two padding signs leave 1 byte. An empty text gives an empty list, not a failure.
  std::vector<std::byte> bytes(text.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  // The decoder counts the padding as zero bytes.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  bytes.resize(static_cast<std::size_t>(decoded) - padding);
  return bytes;
}

bool textHasNumberMark(std::string_view text) { return text.find(kNumberMark) != std::string_view::npos; }

bool hasNumberMark(const ordered_json& payload) {
  if (payload.is_string()) return textHasNumberMark(payload.get_ref<const std::string&>());
  if (payload.is_array()) return std::ranges::any_of(payload, [](const ordered_json& element) { return hasNumberMark(element); });
  if (!payload.is_object()) return false;
  for (const auto& [key, value] : payload.items()) {
    if (textHasNumberMark(key) || hasNumberMark(value)) return true;
  }
  return false;
}

// One pass from left to right: "a{n}b{n}" with 7 finds marks at 1 and 5 and gives "a7b7". Inserted
// digits are not searched again.
std::string numberedText(std::string_view text, std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string result;
  std::size_t from = 0;
  for (std::size_t mark = text.find(kNumberMark); mark != std::string_view::npos; mark = text.find(kNumberMark, from)) {
    result.append(text.substr(from, mark - from)).append(digits);
    from = mark + kNumberMark.size();
  }
  return result.append(text.substr(from));
}

// Builds a new value and keeps the order of keys. Keys that become equal merge, the later value
// winning: with 7, {"{n}": 1, "7": 2} becomes {"7": 2}.
ordered_json numbered(const ordered_json& payload, std::uint64_t number) {
  if (payload.is_string()) return numberedText(payload.get_ref<const std::string&>(), number);
  if (payload.is_array()) {
    ordered_json result = ordered_json::array();
    for (const ordered_json& element : payload) result.push_back(numbered(element, number));
    return result;
  }
  if (!payload.is_object()) return payload;
  ordered_json result = ordered_json::object();
  for (const auto& [key, value] : payload.items()) result[numberedText(key, number)] = numbered(value, number);
  return result;
}

std::optional<std::string> problemWith(const ordered_json& payload, std::size_t deepest, std::size_t largest) {
  if (isRaw(payload)) return rawProblem(payload, largest);
  return Checker(deepest).check(payload, "payload", 0);
}

// Looks only for the key, whatever its value, so a malformed raw message still gets rawProblem's
// message.
bool isRaw(const ordered_json& payload) { return payload.is_object() && payload.contains(kRaw); }

std::vector<std::byte> rawBytes(const ordered_json& payload) {
  // Dereferences without a test, so the payload must have passed problemWith first.
  std::vector<std::byte> bytes = *decodeBase64(payload.at(kRaw).get_ref<const std::string&>());
  // The check ruled out a size below the decoded length, so this only grows the list, and resize
  // fills with zeros: "QQ==" with size 4 gives one byte and three zeros.
  if (const auto size = payload.find(kRawSize); size != payload.end()) bytes.resize(size->get<std::size_t>());
  return bytes;
}

}  // namespace orn::host::payload
