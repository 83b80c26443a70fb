/*
 * Decides whether a JSON value can be handed to a typed getter of a model class in that getter's
 * type. One constant table maps a class and a getter to a kind; problemWithModelField looks the
 * pair up, tests the value with fits and, on a mismatch, builds its sentence from described. A
 * pair that is not in the table passes unchecked. A new kind needs a case in both switches, or its
 * values are refused with an empty description.
 */
#include "drive/model_fields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace orn::host::payload {
namespace {

using nlohmann::ordered_json;

// The getters of the host's model classes whose fields have a type of their own; the other
// getters of these classes hand out objects (app/host_models.cpp declares them all, and a test
// holds the two together).
constexpr std::array kTypedFields{
    TypedModelField{"Runner.SpeedLimitAlert", "distance", FieldKind::Number},
    TypedModelField{"Runner.SpeedLimitAlert", "speedLimit", FieldKind::Int64},
    TypedModelField{"Runner.SpeedLimitAlert", "minSpeedLimit", FieldKind::Int32},
    TypedModelField{"Runner.SpeedLimitAlert", "code", FieldKind::UInt64},
    TypedModelField{"Runner.CameraWarning", "distance", FieldKind::Number},
    TypedModelField{"Runner.CameraWarning", "speedLimit", FieldKind::Int32},
    TypedModelField{"Runner.CameraWarning", "imagePath", FieldKind::Text},
    TypedModelField{"Runner.CameraWarning", "code", FieldKind::Int64},
    TypedModelField{"halvora_RoadSignModel", "distance", FieldKind::Float},
    TypedModelField{"halvora_RoadSignModel", "speedLimit", FieldKind::Int32},
    TypedModelField{"halvora_RoadSignModel", "minSpeedLimit", FieldKind::Point},
    TypedModelField{"FLTCarPlayCommonData", "distance", FieldKind::Number},
    TypedModelField{"FLTCarPlayCommonData", "code", FieldKind::UInt64},
    TypedModelField{"FLTCarPlayOverlayAlert", "distance", FieldKind::Number},
    TypedModelField{"FLTCarPlayOverlayAlert", "speedLimit", FieldKind::Boolean},
    TypedModelField{"FLTCarPlayOverlayAlert", "minSpeedLimit", FieldKind::Boolean},
    TypedModelField{"Runner.HostileAlertModel", "speedLimit", FieldKind::Number},
    TypedModelField{"Runner.ThrowingAlertModel", "distance", FieldKind::Number},
};

// Takes 3 and 3.0, but not 3.5. An infinity equals its own truncation too, so it is the range test
// in isWholeWithin that turns it away.
bool isWhole(const ordered_json& value) {
  if (value.is_number_integer()) return true;
  return value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>();
}

// A whole number within [lowest, highest], compared without rounding through a double where the
// JSON value is an integer.
bool isWholeWithin(const ordered_json& value, std::int64_t lowest, std::uint64_t highest) {
  if (!isWhole(value)) return false;
  // Must come before the signed branch, because is_number_integer() is true for unsigned values as
  // well: 18446744073709551615 read as int64 would become -1. No lower test is needed, since the
  // callers pass a lowest of zero or less.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= highest;
  if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    // A negative number is settled by the lower bound alone. Cast to unsigned, -1 would become
    // 18446744073709551615 and fail against the upper bound.
    return number >= lowest && (number < 0 || static_cast<std::uint64_t>(number) <= highest);
  }
  const double number = value.get<double>();
  // The strict comparison matters for the 64-bit kinds: 2^63 - 1 rounds up to 2^63 as a double and
  // adding 1.0 leaves it there, so 2^63 itself is refused. For Int32 the bound is exactly
  // 2147483648.0, which lets 2147483647.0 through.
  return number >= static_cast<double>(lowest) && number < static_cast<double>(highest) + 1.0;
}

bool fits(FieldKind kind, const ordered_json& value) {
  switch (kind) {
    case FieldKind::Number: return value.is_number();
    case FieldKind::Float:
      // Only the magnitude is tested, not the precision: 0.1 passes although a float rounds it.
      return value.is_number() && std::abs(value.get<double>()) <= std::numeric_limits<float>::max();
    case FieldKind::Int32:
      return isWholeWithin(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    case FieldKind::Int64:
      return isWholeWithin(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    case FieldKind::UInt64: return isWholeWithin(value, 0, std::numeric_limits<std::uint64_t>::max());
    case FieldKind::Boolean: return value.is_boolean();
    case FieldKind::Text: return value.is_string();
    // The size is tested before the elements are indexed, as indexing a const array past its end
    // is undefined.
    case FieldKind::Point: return value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number();
  }
  return false;
}

// The texts complete the sentence "... is ..." in problemWithModelField. Their limits are written
// out by hand and have to agree with those in fits.
std::string_view described(FieldKind kind) {
  switch (kind) {
    case FieldKind::Number: return "a double: a number";
    case FieldKind::Float: return "a float: a number within its range";
    case FieldKind::Int32: return "an int: a whole number from -2147483648 to 2147483647";
    case FieldKind::Int64: return "a long: a whole number from -9223372036854775808 to 9223372036854775807";
    case FieldKind::UInt64: return "an unsigned long: a whole number from 0 to 18446744073709551615";
    case FieldKind::Boolean: return "a BOOL: true or false";
    case FieldKind::Text: return "a C string: a text";
    case FieldKind::Point: return "a point: [x, y], two numbers";
  }
  return "";
}

}  // namespace

std::span<const TypedModelField> typedModelFields() { return kTypedFields; }

std::optional<std::string> problemWithModelField(std::string_view className, std::string_view getter,
                                                 const ordered_json& value) {
  const auto field = std::ranges::find_if(kTypedFields, [&](const TypedModelField& typed) {
    return typed.className == className && typed.getter == getter;
  });
  // The end test has to come first, since fits needs a found entry. With 2147483648 as
  // "speedLimit", Runner.CameraWarning (Int32) gets a problem text and Runner.SpeedLimitAlert
  // (Int64) gets nullopt.
  if (field == kTypedFields.end() || fits(field->kind, value)) return std::nullopt;
  return std::string(className) + "'s \"" + std::string(getter) + "\" is " + std::string(described(field->kind));
}

}  // namespace orn::host::payload
