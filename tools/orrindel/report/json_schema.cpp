/*
 * Compiles a JSON Schema that uses a fixed set of keywords and checks documents against it.
 * Compiling copies the schema, then walks the copy once to refuse unknown keywords and ill-formed
 * arguments, and stores each regular expression ready for use. Validating starts a fresh walk over
 * that state, which it only reads, and collects violations with their place in the document until
 * the caller's limit is reached. The walk reads keyword arguments without testing their kind
 * again, so a keyword added there needs its rule in the compile-time check too.
 */
#include "orrindel/report/json_schema.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/foundation/regular_expression.h"
#include "platform/json/equal.h"

namespace orn::tools::report {

using nlohmann::ordered_json;

// Written during compile and taken as const by the walk. The root is kept whole because $ref is
// resolved in it, and the patterns are keyed by their source text.
struct JsonSchema::Compiled {
  ordered_json root;
  std::map<std::string, foundation::RegularExpression, std::less<>> patterns;
};

namespace {

// Subschemas applied inside one another; a $ref cycle that consumes no part of the document
// ends here instead of exhausting the stack.
constexpr unsigned kDeepestApplication = 128;
// Keys and values quoted in a reason are cut to this many bytes (on a character boundary).
constexpr std::size_t kLongestQuote = 80;

// Must be strings to compile, and have no effect on a document: the walk has no branch for them.
const std::set<std::string_view> kAnnotations{"$schema", "$id", "$comment", "title", "description"};
const std::set<std::string_view> kTypeNames{"null", "boolean", "object", "array", "number", "integer", "string"};
const std::set<std::string_view> kCounts{"minLength", "maxLength", "minItems", "maxItems", "minProperties",
                                         "maxProperties"};

// Escapes a key for a JSON pointer: "a/b~c" becomes "a~1b~0c". Going over the characters once
// keeps the tilde of a fresh "~1" from being escaped again.
std::string pointerToken(std::string_view key) {
  std::string token;
  for (const char c : key) {
    if (c == '~') token += "~0";
    else if (c == '/') token += "~1";
    else token += c;
  }
  return token;
}

std::string cutText(std::string_view text) {
  if (text.size() <= kLongestQuote) return std::string(text);
  // The loop steps back while the byte at the cut is a UTF-8 continuation byte (binary 10xxxxxx).
  // If a three-byte character starts at byte 79, byte 80 continues it, so the cut moves to 79 and
  // the character is left out whole. Reading text[80] is in range because the text is longer than
  // 80 bytes here.
  std::size_t cut = kLongestQuote;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string quotedText(std::string_view text) { return '"' + cutText(text) + '"'; }

std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that do not continue a character, so "é", two bytes in UTF-8, counts once;
  // the length keywords are measured in characters.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// JSON Schema counts 5.0 as an integer, so a float without a fraction passes. Infinity equals its
// own floor and needs the isfinite test to be kept out.
bool isIntegral(const ordered_json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  const double number = value.get<double>();
  return std::isfinite(number) && std::floor(number) == number;
}

bool hasType(const ordered_json& value, std::string_view type) {
  if (type == "null") return value.is_null();
  if (type == "boolean") return value.is_boolean();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "number") return value.is_number();
  // An unknown name gives false, the same as a mismatch.
  return type == "integer" && isIntegral(value);
}

std::string typeName(const ordered_json& value) {
  // Tested first so that messages agree with hasType: 2.0 is reported as an integer, 2.5 as a
  // number.
  if (isIntegral(value)) return "integer";
  return value.is_number() ? "number" : value.type_name();
}

long double numberOf(const ordered_json& value) {
  // The unsigned case has to come first, since is_number_integer is true for unsigned values too
  // and one above the signed 64-bit range would turn negative. Where long double has a 64-bit
  // mantissa, integers compare exactly, which a double cannot do beyond 2^53.
  if (value.is_number_unsigned()) return static_cast<long double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<long double>(value.get<std::int64_t>());
  return static_cast<long double>(value.get<double>());
}

std::optional<ordered_json::json_pointer> refPointer(const std::string& ref) {
  // Only references within this schema are taken: "#/$defs/a" gives the pointer "/$defs/a", and
  // "#" alone gives the empty pointer, the root itself. A rest without its leading slash makes
  // json_pointer throw, which becomes nullopt.
  if (ref.empty() || ref.front() != '#') return std::nullopt;
  try {
    return ordered_json::json_pointer(ref.substr(1));
  } catch (const ordered_json::exception&) {
    return std::nullopt;
  }
}

// Checks a schema and everything below it once, at compile time: every keyword is one that the
// validator applies, with a value of the right kind.
class SchemaCheck {
 public:
  // The root must be in place before the check begins, because $ref is looked up in it.
  explicit SchemaCheck(JsonSchema::Compiled& compiled) : compiled_(compiled) {}

  // Stops at the first problem and returns it, or nullopt when there is none. `where` is the
  // pointer to `node` within the schema, begun at "#".
  std::optional<std::string> schema(const ordered_json& node, const std::string& where) {
    if (node.is_boolean()) return std::nullopt;
    if (!node.is_object()) return where + ": a schema must be an object or a boolean";
    for (const auto& [keyword, value] : node.items()) {
      if (auto problem = keyword_(keyword, value, where + "/" + pointerToken(keyword))) return problem;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> keyword_(const std::string& keyword, const ordered_json& value, const std::string& where) {
    const auto wrong = [&](const char* expected) { return std::optional(where + ": " + expected); };
    if (kAnnotations.contains(keyword)) return value.is_string() ? std::nullopt : wrong("an annotation must be a string");
    if (keyword == "type") return type_(value, where);
    // The keys here are property or definition names, not keywords, so a property called "type" is
    // fine; only the values are checked as schemas.
    if (keyword == "properties" || keyword == "$defs") {
      if (!value.is_object()) return wrong("must be an object of schemas");
      for (const auto& [name, subschema] : value.items()) {
        if (auto problem = schema(subschema, where + "/" + pointerToken(name))) return problem;
      }
      return std::nullopt;
    }
    if (keyword == "additionalProperties" || keyword == "items" || keyword == "propertyNames") {
      return schema(value, where);
    }
    if (keyword == "prefixItems" || keyword == "anyOf" || keyword == "oneOf") {
      if (!value.is_array() || value.empty()) return wrong("must be a non-empty array of schemas");
      for (std::size_t index = 0; index < value.size(); ++index) {
        if (auto problem = schema(value[index], where + "/" + std::to_string(index))) return problem;
      }
      return std::nullopt;
    }
    if (keyword == "required") {
      if (!value.is_array()) return wrong("must be an array of strings");
      for (const auto& name : value) {
        if (!name.is_string()) return wrong("must be an array of strings");
      }
      return std::nullopt;
    }
    if (keyword == "enum") return value.is_array() ? std::nullopt : wrong("must be an array");
    if (keyword == "const") return std::nullopt;
    if (keyword == "minimum" || keyword == "maximum") return value.is_number() ? std::nullopt : wrong("must be a number");
    // An integral float such as 3.0 is accepted as a count, in line with isIntegral.
    if (kCounts.contains(keyword)) {
      return isIntegral(value) && numberOf(value) >= 0 ? std::nullopt : wrong("must be a non-negative integer");
    }
    if (keyword == "pattern") return pattern_(value, where);
    if (keyword == "$ref") {
      const auto pointer = value.is_string() ? refPointer(value.get<std::string>()) : std::nullopt;
      // The walk resolves the pointer with at(), which throws when the target is missing, so its
      // existence is settled here.
      if (!pointer || !compiled_.root.contains(*pointer)) return wrong("must point into this schema (\"#/...\")");
      return std::nullopt;
    }
    // Refusing instead of ignoring means that a misspelt keyword such as "minLenght" fails at
    // compile time, where it would otherwise check nothing without a word.
    return where + ": the keyword is not supported by this validator";
  }

  std::optional<std::string> type_(const ordered_json& value, const std::string& where) {
    const auto known = [](const ordered_json& name) {
      return name.is_string() && kTypeNames.contains(name.get_ref<const std::string&>());
    };
    if (known(value)) return std::nullopt;
    // An empty list of types is refused.
    if (value.is_array() && !value.empty()) {
      bool allKnown = true;
      for (const auto& name : value) allKnown = allKnown && known(name);
      if (allKnown) return std::nullopt;
    }
    return where + ": must name JSON types (null, boolean, object, array, number, integer, string)";
  }

  std::optional<std::string> pattern_(const ordered_json& value, const std::string& where) {
    if (!value.is_string()) return where + ": must be a string";
    const auto& text = value.get_ref<const std::string&>();
    // A pattern used in several places is compiled once; later uses find it by its text.
    if (compiled_.patterns.contains(text)) return std::nullopt;
    auto expression = foundation::RegularExpression::compile(text, {});
    if (!expression) return where + ": not a regular expression";
    compiled_.patterns.emplace(text, std::move(*expression));
    return std::nullopt;
  }

  JsonSchema::Compiled& compiled_;
};

// One walk of a document against the compiled schema.
class Validation {
 public:
  // `path` and `depth` let a trial walk start in the middle of a document; a walk of a whole
  // document starts with an empty path and depth 0.
  Validation(const JsonSchema::Compiled& compiled, std::size_t limit, std::string path, unsigned depth)
      : compiled_(compiled), limit_(limit), path_(std::move(path)), depth_(depth) {}

  void apply(const ordered_json& schema, const ordered_json& value) {
    if (full()) return;
    if (schema.is_boolean()) {
      if (!schema.get<bool>()) violate("no value is allowed here");
      return;
    }
    // Depth counts schemas being applied inside one another, through $ref and through parts of the
    // document alike. A schema such as {"$ref": "#"} therefore ends in a violation at the 128th
    // level, but so does a document nested that deep under a recursive schema.
    if (depth_ >= kDeepestApplication) {
      violate("the schema nests too deeply here");
      return;
    }
    ++depth_;
    for (const auto& [keyword, argument] : schema.items()) {
      if (full()) break;
      keyword_(schema, keyword, argument, value);
    }
    --depth_;
  }

  // Moves the list out, so it can be called only on a walk that is being given up.
  std::vector<SchemaViolation> take() && { return std::move(violations_); }

 private:
  // With a limit of 0 the walk is full before it starts: nothing is checked, and the empty result
  // says nothing about the document.
  bool full() const { return violations_.size() >= limit_; }
  void violate(std::string reason) {
    if (!full()) violations_.push_back(SchemaViolation{path_, std::move(reason)});
  }

  // Applies `schema` to a part of the value, with the path extended by `token`.
  void applyBelow(const ordered_json& schema, const ordered_json& part, std::string_view token) {
    // One string serves the whole walk: it grows by a token on the way down and is cut back to its
    // old length afterwards, so the siblings that follow start from the right place.
    const std::size_t length = path_.size();
    path_ += '/';
    path_ += pointerToken(token);
    apply(schema, part);
    path_.resize(length);
  }

  // The first violation of `schema` by `value` at this place, without recording it.
  std::optional<SchemaViolation> firstViolation(const ordered_json& schema, const ordered_json& value) const {
    // The trial has its own list, so nothing it finds reaches this walk. A limit of 1 ends it
    // early, and passing the current depth keeps nested alternatives under the same ceiling.
    Validation trial(compiled_, 1, path_, depth_);
    trial.apply(schema, value);
    auto found = std::move(trial).take();
    return found.empty() ? std::nullopt : std::optional(std::move(found.front()));
  }

  void keyword_(const ordered_json& schema, const std::string& keyword, const ordered_json& argument,
                const ordered_json& value) {
    // The keywords down to oneOf apply to a value of any type. The rest go by the type of the
    // value, so minLength is passed over for a number, as JSON Schema asks, and for null or a
    // boolean nothing more applies.
    if (keyword == "type") return type_(argument, value);
    if (keyword == "enum") {
      for (const auto& allowed : argument) {
        if (json::deepEqual(allowed, value)) return;
      }
      return violate("not one of the allowed values");
    }
    if (keyword == "const") {
      if (!json::deepEqual(argument, value)) violate("must be the fixed value " + cutText(argument.dump()));
      return;
    }
    // The path stays as it is, since the reference moves within the schema and not within the
    // document. Keywords beside $ref still apply, each on its own turn in the loop.
    if (keyword == "$ref") return apply(compiled_.root.at(*refPointer(argument.get<std::string>())), value);
    if (keyword == "anyOf") return anyOf_(argument, value);
    if (keyword == "oneOf") return oneOf_(argument, value);
    if (value.is_number()) return number_(keyword, argument, value);
    if (value.is_string()) return string_(keyword, argument, value.get_ref<const std::string&>());
    if (value.is_array()) return array_(schema, keyword, argument, value);
    if (value.is_object()) return object_(schema, keyword, argument, value);
  }

  void type_(const ordered_json& argument, const ordered_json& value) {
    if (argument.is_string()) {
      if (!hasType(value, argument.get_ref<const std::string&>())) {
        violate("expected " + argument.get<std::string>() + ", found " + typeName(value));
      }
      return;
    }
    // The names are gathered while testing, so the message is ready if none fits: "expected string
    // or null, found integer".
    std::string names;
    for (const auto& name : argument) {
      if (hasType(value, name.get_ref<const std::string&>())) return;
      names += (names.empty() ? "" : " or ") + name.get<std::string>();
    }
    violate("expected " + names + ", found " + typeName(value));
  }

  void anyOf_(const ordered_json& alternatives, const ordered_json& value) {
    std::optional<SchemaViolation> first;
    for (const auto& alternative : alternatives) {
      auto violation = firstViolation(alternative, value);
      // One match settles it and drops the violations seen before. Otherwise only the first
      // alternative's violation is kept, and its path is written when it lies deeper than this
      // place.
      if (!violation) return;
      if (!first) first = std::move(violation);
    }
    violate("matches none of the " + std::to_string(alternatives.size()) + " allowed forms (the first: " +
            (first->path == path_ ? "" : first->path + ": ") + first->reason + ")");
  }

  void oneOf_(const ordered_json& alternatives, const ordered_json& value) {
    std::size_t matched = 0;
    // Every alternative is tried, even after a match, because a second match is a violation too.
    for (const auto& alternative : alternatives) matched += firstViolation(alternative, value) ? 0 : 1;
    if (matched != 1) {
      violate("matches " + std::to_string(matched) + " of " + std::to_string(alternatives.size()) +
              " forms where exactly one must match");
    }
  }

  void number_(const std::string& keyword, const ordered_json& argument, const ordered_json& value) {
    // Both bounds are inclusive: a value equal to the minimum or the maximum passes.
    if (keyword == "minimum" && numberOf(value) < numberOf(argument)) {
      violate(value.dump() + " is below the minimum " + argument.dump());
    } else if (keyword == "maximum" && numberOf(value) > numberOf(argument)) {
      violate(value.dump() + " is above the maximum " + argument.dump());
    }
  }

  void string_(const std::string& keyword, const ordered_json& argument, const std::string& text) {
    if (keyword == "minLength" && codePoints(text) < argument.get<std::size_t>()) {
      violate("shorter than " + argument.dump() + " characters");
    } else if (keyword == "maxLength" && codePoints(text) > argument.get<std::size_t>()) {
      violate("longer than " + argument.dump() + " characters");
    } else if (keyword == "pattern") {
      // The iterator is used untested, relying on SchemaCheck having stored the compiled
      // expression under this very text.
      const auto expression = compiled_.patterns.find(argument.get_ref<const std::string&>());
      if (!expression->second.firstMatch(text)) violate("does not match the pattern " + quotedText(argument.get<std::string>()));
    }
  }

  void array_(const ordered_json& schema, const std::string& keyword, const ordered_json& argument,
              const ordered_json& value) {
    if (keyword == "minItems" && value.size() < argument.get<std::size_t>()) {
      violate("fewer than " + argument.dump() + " items");
    } else if (keyword == "maxItems" && value.size() > argument.get<std::size_t>()) {
      violate("more than " + argument.dump() + " items");
    } else if (keyword == "prefixItems") {
      // Ends with the shorter of the two arrays: a missing element is no violation here, which is
      // the business of minItems.
      for (std::size_t index = 0; index < argument.size() && index < value.size() && !full(); ++index) {
        applyBelow(argument[index], value[index], std::to_string(index));
      }
    } else if (keyword == "items") {
      // In 2020-12, "items" applies to the elements after those that "prefixItems" covers.
      const auto prefix = schema.find("prefixItems");
      // With two schemas in prefixItems and five elements, this covers indexes 2 to 4; without
      // prefixItems it starts at 0.
      for (std::size_t index = prefix != schema.end() ? prefix->size() : 0; index < value.size() && !full(); ++index) {
        applyBelow(argument, value[index], std::to_string(index));
      }
    }
  }

  void object_(const ordered_json& schema, const std::string& keyword, const ordered_json& argument,
               const ordered_json& value) {
    if (keyword == "required") {
      for (const auto& name : argument) {
        // Needs no test for the limit, as violate drops whatever comes after it is reached.
        if (!value.contains(name.get_ref<const std::string&>())) violate("missing required key " + quotedText(name.get<std::string>()));
      }
    } else if (keyword == "minProperties" && value.size() < argument.get<std::size_t>()) {
      violate("fewer than " + argument.dump() + " keys");
    } else if (keyword == "maxProperties" && value.size() > argument.get<std::size_t>()) {
      violate("more than " + argument.dump() + " keys");
    } else if (keyword == "properties") {
      for (const auto& [name, subschema] : argument.items()) {
        const auto found = value.find(name);
        // A declared property that is absent is passed over; only "required" asks for its
        // presence.
        if (found != value.end() && !full()) applyBelow(subschema, *found, name);
      }
    } else if (keyword == "additionalProperties") {
      const auto declared = schema.find("properties");
      for (const auto& [name, member] : value.items()) {
        if (full()) return;
        // Keys named under "properties" are left to that keyword, even if their values failed
        // there.
        if (declared != schema.end() && declared->contains(name)) continue;
        // A plain false is handled here so that the message names the key and sits at the object;
        // applying it below would say only that no value is allowed.
        if (argument.is_boolean() && !argument.get<bool>()) violate("unexpected key " + quotedText(name));
        else applyBelow(argument, member, name);
      }
    } else if (keyword == "propertyNames") {
      for (const auto& [name, member] : value.items()) {
        if (full()) return;
        // The key is wrapped as a JSON string so that keywords such as pattern and maxLength can
        // test it. The violation is reported at the object, since a key has no path of its own.
        if (auto violation = firstViolation(argument, ordered_json(name))) {
          violate("key " + quotedText(name) + " is not allowed here: " + violation->reason);
        }
      }
    }
  }

  const JsonSchema::Compiled& compiled_;
  std::size_t limit_;
  // JSON pointer to the value being checked, empty at the root of the document.
  std::string path_;
  unsigned depth_;
  std::vector<SchemaViolation> violations_;
};

}  // namespace

std::variant<JsonSchema, std::string> JsonSchema::compile(const ordered_json& schema) {
  auto compiled = std::make_shared<Compiled>();
  // A copy, so the caller's schema may change or go away afterwards.
  compiled->root = schema;
  // The first problem found is returned as the string alternative, and no schema is made.
  if (auto problem = SchemaCheck(*compiled).schema(compiled->root, "#")) return *problem;
  return JsonSchema(std::move(compiled));
}

std::vector<SchemaViolation> JsonSchema::validate(const ordered_json& document, std::size_t limit) const {
  // Each call has its own walk and reads the compiled state only. Violations come in the order in
  // which the schema lists its keywords.
  Validation validation(*compiled_, limit, "", 0);
  validation.apply(compiled_->root, document);
  return std::move(validation).take();
}

}  // namespace orn::tools::report
