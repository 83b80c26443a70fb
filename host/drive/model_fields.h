#pragma once
// What a drive file may give each field of the host's models ({"$model": class, "fields": {...}}
// in a channel payload). A model's getter hands out the field of its own name in the type the
// host's code declares for it (app/host_models.h), so a field of another type would reach the
// probe as zero or null without a word: the drive file is refused instead. Fields of an object
// getter, fields no getter reads and the fields of a class the host does not have are free.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orn::host::payload {

// What a getter's declared type takes from a drive file.
enum class FieldKind {
  Number,            // a double ("d")
  Float,             // a float ("f"): a number within its range
  Int32,             // an int ("i"): a whole number from -2^31 to 2^31 - 1
  Int64,             // a long or long long ("l", "q"): a whole number from -2^63 to 2^63 - 1
  UInt64,            // an unsigned long or unsigned long long ("L", "Q"): a whole number from 0 to 2^64 - 1
  Boolean,           // a BOOL ("B"): true or false
  Text,              // a C string ("r*"): a text
  Point,             // a 16-byte point ("{CGPoint=dd}"): [x, y], two numbers
};

struct TypedModelField {
  std::string_view className;
  std::string_view getter;
  FieldKind kind;
};

// Every getter of the host's model classes whose type is not an object.
std::span<const TypedModelField> typedModelFields();

// What is wrong with `value` as the field that `getter` of the model class `className` reads
// ("Runner.CameraWarning's \"speedLimit\" is an int: a whole number from -2147483648 to
// 2147483647"), or nullopt when it fits or the field is free.
std::optional<std::string> problemWithModelField(std::string_view className, std::string_view getter,
                                                 const nlohmann::ordered_json& value);

}  // namespace orn::host::payload
