#pragma once
// Conversion between Foundation values and JSON values (nlohmann::ordered_json).
//
// Foundation to JSON:
//   String      a string
//   Number      a boolean number: true or false; a signed integer ('c' 's' 'i' 'l' 'q'): an integer;
//               an unsigned one ('C' 'S' 'I' 'L' 'Q'): an unsigned integer; 'f' and 'd': a number
//               (a float as its shortest decimal form, so 0.1f gives 0.1); not finite: null
//   Array       an array
//   Dictionary  an object in the dictionary's order. String keys are kept as they are; a number key
//               becomes its JSON text ("1", "2.5", "true") unless that text is also a string key of
//               the dictionary or of an earlier number key, in which case it is left out; any other
//               key is left out
//   Null        null
//   Data        {"dataLength": n}: the length, never the bytes
//   anything else (host objects, blocks)  null
// The walk is bounded, so deep, huge or self-containing structures cost a fixed amount: containers
// more than maxDepth levels below the root become null, and once maxNodes values have been
// converted the remaining elements and entries are left out. Anything left out or cut sets the
// `truncated` flag of the overload that reports it.
//
// JSON to Foundation: an object becomes a Dictionary with String keys, an array an Array, a string
// a String, a boolean a boolean Number, an integer a 'q' Number ('Q' above the signed range), a
// floating number a 'd' Number, null the Null object, a binary value Data. The same limits apply;
// a container too deep becomes Null.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

#include "platform/runtime/object.h"

namespace orn::foundation {

struct JsonLimits {
  std::size_t maxDepth = 64;
  std::size_t maxNodes = 65536;
};

nlohmann::ordered_json toJson(const runtime::Object* value, const JsonLimits& limits = {});
nlohmann::ordered_json toJson(const runtime::Object* value, const JsonLimits& limits, bool& truncated);

runtime::Id fromJson(const nlohmann::ordered_json& json, const JsonLimits& limits = {});
runtime::Id fromJson(const nlohmann::ordered_json& json, const JsonLimits& limits, bool& truncated);

}  // namespace orn::foundation
