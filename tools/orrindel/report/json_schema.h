#pragma once
// A JSON Schema (draft 2020-12) validator for the subset of the draft that the report's schema
// uses: type, properties, required, additionalProperties, propertyNames, minProperties,
// maxProperties, items, prefixItems, minItems, maxItems, enum, const, minimum, maximum,
// minLength, maxLength, pattern (ICU regular expressions), $ref to a JSON Pointer inside the same
// document, $defs, anyOf and oneOf; the annotations $schema, $id, $comment, title and
// description are accepted and ignored. A schema that uses any other keyword is refused when it
// is compiled, so that no constraint it states can be silently skipped.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace orn::tools::report {

struct SchemaViolation {
  std::string path;    // a JSON Pointer into the document ("" for the document itself)
  std::string reason;  // in English; may quote keys and values of the document, unescaped
};

class JsonSchema {
 public:
  // The compiled schema, or why it cannot be used: an unsupported keyword (named with its place
  // in the schema), a keyword whose value has the wrong type, a $ref that does not resolve, or a
  // pattern ICU cannot compile.
  static std::variant<JsonSchema, std::string> compile(const nlohmann::ordered_json& schema);

  // The document's violations in document order, at most `limit` of them (a document with more
  // has more than `limit`: the caller can say so). Empty when the document is valid.
  std::vector<SchemaViolation> validate(const nlohmann::ordered_json& document, std::size_t limit) const;

  struct Compiled;  // the schema and its compiled patterns (the implementation's own)

 private:
  explicit JsonSchema(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace orn::tools::report
