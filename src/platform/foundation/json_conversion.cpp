/*
 * Converts values to JSON and back by walking them depth first, each conversion with a fresh
 * Budget that limits nesting and the total number of nodes. ToJson and FromJson mirror each other:
 * convert handles one node, and the array and object helpers take a node from the budget for each
 * child before calling it again. What does not fit is left out or becomes null, and the truncated
 * flag reports it. The way out loses some information, so a round trip need not give back the same
 * value.
 */
#include "platform/foundation/json_conversion.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace orn::foundation {
namespace {

using nlohmann::ordered_json;

// A float widened to double shows its binary error (0.1f is 0.100000001490116...); going through
// its shortest decimal form gives the number the host wrote.
double shortestFloat(double widened) {
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(widened));
  // Stays as the fallback, since from_chars leaves its target untouched when it cannot parse. The
  // text has no terminator, so written.ptr marks its end.
  double parsed = widened;
  std::from_chars(buffer, written.ptr, parsed);
  return parsed;
}

ordered_json numberToJson(const Number& number) {
  switch (number.kind()) {
    case Number::Kind::Boolean: return number.boolValue();
    case Number::Kind::Signed: return number.int64Value();
    case Number::Kind::Unsigned: return number.uint64Value();
    case Number::Kind::Floating: break;
  }
  const double value = number.typeCode() == 'f' ? shortestFloat(number.doubleValue()) : number.doubleValue();
  // JSON has no NaN or infinity. keyName takes this null to mean that the number cannot name a
  // member.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// A walk with one budget of nodes for the whole value.
class Budget {
 public:
  explicit Budget(const JsonLimits& limits) : limits_(limits) {}

  // A depth equal to maxDepth still passes: with maxDepth 2, collections at depths 0, 1 and 2 are
  // converted and one at 3 becomes null. Plain values are not tested, so they may sit one level
  // below.
  bool tooDeep(std::size_t depth) {
    if (depth <= limits_.maxDepth) return false;
    truncated_ = true;
    return true;
  }

  // Takes one node; false (and truncated) when the budget is spent.
  bool take() {
    // The root counts as a node too: with maxNodes 3, an array of three elements keeps its first
    // two.
    if (nodes_ >= limits_.maxNodes) {
      truncated_ = true;
      return false;
    }
    ++nodes_;
    return true;
  }

  void markTruncated() { truncated_ = true; }
  bool truncated() const { return truncated_; }

 private:
  const JsonLimits& limits_;
  std::size_t nodes_ = 0;
  bool truncated_ = false;
};

class ToJson {
 public:
  explicit ToJson(Budget& budget) : budget_(budget) {}

  ordered_json convert(const runtime::Object* object, std::size_t depth) {
    const Value* value = asValue(object);
    // An object that holds no value becomes null without marking the result truncated.
    if (value == nullptr) return nullptr;
    switch (value->valueKind()) {
      case ValueKind::String: return static_cast<const String*>(value)->utf8();
      case ValueKind::Number: return numberToJson(*static_cast<const Number*>(value));
      case ValueKind::Null: return nullptr;
      // Only the size is written: five bytes give {"dataLength": 5}, which fromJson reads back as
      // a Dictionary.
      case ValueKind::Data: return ordered_json{{"dataLength", static_cast<const Data*>(value)->length()}};
      case ValueKind::Array:
        if (budget_.tooDeep(depth)) return nullptr;
        return convertArray(*static_cast<const Array*>(value), depth);
      case ValueKind::Dictionary:
        if (budget_.tooDeep(depth)) return nullptr;
        return convertDictionary(*static_cast<const Dictionary*>(value), depth);
    }
    return nullptr;
  }

 private:
  ordered_json convertArray(const Array& array, std::size_t depth) {
    ordered_json result = ordered_json::array();
    for (const auto& element : array.elements()) {
      // The budget stays spent, so the enclosing loops stop at their next child as well.
      if (!budget_.take()) break;
      result.push_back(convert(element.get(), depth + 1));
    }
    return result;
  }

  ordered_json convertDictionary(const Dictionary& dictionary, std::size_t depth) {
    ordered_json result = ordered_json::object();
    // Keys are unique by construction except where a number key's text meets another key, which
    // is checked below; so entries are appended without the ordered map's linear duplicate search.
    auto& members = result.get_ref<ordered_json::object_t&>();
    std::unordered_set<std::string> numberKeyTexts;
    for (const auto& [key, value] : dictionary.entries()) {
      // Named before the budget is asked, so a key that cannot be written costs no node.
      std::optional<std::string> name = keyName(dictionary, key.get(), numberKeyTexts);
      if (!name) {
        budget_.markTruncated();
        continue;
      }
      if (!budget_.take()) break;
      members.emplace_back(std::move(*name), convert(value.get(), depth + 1));
    }
    return result;
  }

  // Gives a key its member name, or nothing when it has none or would clash. Numbers use their
  // JSON text: 1 becomes "1" and true becomes "true".
  static std::optional<std::string> keyName(const Dictionary& dictionary, const runtime::Object* key,
                                            std::unordered_set<std::string>& numberKeyTexts) {
    if (const String* string = valueAs<String>(key)) return string->utf8();
    const Number* number = valueAs<Number>(key);
    if (number == nullptr) return std::nullopt;
    const ordered_json json = numberToJson(*number);
    if (json.is_null()) return std::nullopt;
    std::string text = json.dump();
    // A string key with the same text wins, wherever it stands in the order.
    if (dictionary.objectForKey(std::string_view(text)) != nullptr) return std::nullopt;
    // Different numbers can share a text: the float 0.1 and the double 0.1 are unequal keys, but
    // both print as "0.1". The first one keeps the name.
    if (!numberKeyTexts.insert(text).second) return std::nullopt;
    return text;
  }

  Budget& budget_;
};

class FromJson {
 public:
  explicit FromJson(Budget& budget) : budget_(budget) {}

  runtime::Id convert(const ordered_json& json, std::size_t depth) {
    switch (json.type()) {
      case ordered_json::value_t::boolean: return Number::boolean(json.get<bool>());
      case ordered_json::value_t::number_integer: return Number::of(json.get<long long>());
      case ordered_json::value_t::number_unsigned: {
        const auto value = json.get<unsigned long long>();
        // The parser stores non-negative integers as unsigned, so 5 arrives here and becomes
        // signed, like -5. Only values from 2^63 upwards stay unsigned.
        if (value <= static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
          return Number::of(static_cast<long long>(value));
        }
        return Number::of(value);
      }
      case ordered_json::value_t::number_float: return Number::of(json.get<double>());
      case ordered_json::value_t::string: return runtime::make<String>(json.get_ref<const std::string&>());
      case ordered_json::value_t::binary: {
        const auto& bytes = json.get_binary();
        return runtime::make<Data>(std::as_bytes(std::span(bytes.data(), bytes.size())));
      }
      case ordered_json::value_t::array:
        if (budget_.tooDeep(depth)) return Null::shared();
        return convertArray(json, depth);
      case ordered_json::value_t::object:
        if (budget_.tooDeep(depth)) return Null::shared();
        return convertObject(json, depth);
      case ordered_json::value_t::null:
      case ordered_json::value_t::discarded:
        break;
    }
    // The shared Null object rather than a null pointer, because Dictionary::set throws on a null
    // value.
    return Null::shared();
  }

 private:
  runtime::Id convertArray(const ordered_json& json, std::size_t depth) {
    auto result = runtime::make<Array>();
    for (const auto& element : json) {
      if (!budget_.take()) break;
      result->add(convert(element, depth + 1));
    }
    return result;
  }

  runtime::Id convertObject(const ordered_json& json, std::size_t depth) {
    auto result = runtime::make<Dictionary>();
    for (const auto& [key, value] : json.get_ref<const ordered_json::object_t&>()) {
      if (!budget_.take()) break;
      result->set(runtime::make<String>(key), convert(value, depth + 1));
    }
    return result;
  }

  Budget& budget_;
};

}  // namespace

// A maxNodes of 0 leaves no room even for the root, which gives null with truncated set. The flag
// is overwritten, not added to, so it speaks for this call alone.
ordered_json toJson(const runtime::Object* value, const JsonLimits& limits, bool& truncated) {
  Budget budget(limits);
  ordered_json result = budget.take() ? ToJson(budget).convert(value, 0) : ordered_json();
  truncated = budget.truncated();
  return result;
}

ordered_json toJson(const runtime::Object* value, const JsonLimits& limits) {
  bool truncated = false;
  return toJson(value, limits, truncated);
}

runtime::Id fromJson(const ordered_json& json, const JsonLimits& limits, bool& truncated) {
  Budget budget(limits);
  runtime::Id result = budget.take() ? FromJson(budget).convert(json, 0) : Null::shared();
  truncated = budget.truncated();
  return result;
}

// Drops the flag, so a caller who must tell a cut value from a whole one needs the overload above.
runtime::Id fromJson(const ordered_json& json, const JsonLimits& limits) {
  bool truncated = false;
  return fromJson(json, limits, truncated);
}

}  // namespace orn::foundation
