// A drive file's model fields: each one a typed getter of the host's models reads must have the
// getter's type, the others are free.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "app/host_models.h"
#include "drive/channel_payload.h"
#include "drive/model_fields.h"
#include "platform/runtime/class.h"
#include "platform/runtime/selector.h"
#include "platform/runtime/type_encoding.h"

namespace orn::host {
namespace {

using nlohmann::ordered_json;
using payload::FieldKind;

// What a getter's declared return type takes from a drive file; nullopt for an object.
std::optional<FieldKind> kindOfReturnType(const std::string& types) {
  // The input is a whole method signature, of which just the return type matters. One that does
  // not parse gives nullopt, the same answer as an object.
  const std::optional<runtime::MethodSignature> signature = runtime::parseMethodSignature(types);
  if (!signature) return std::nullopt;
  switch (signature->returnType.kind) {
    case runtime::TypeKind::Double: return FieldKind::Number;
    case runtime::TypeKind::Float: return FieldKind::Float;
    case runtime::TypeKind::Int: return FieldKind::Int32;
    case runtime::TypeKind::Long:
    case runtime::TypeKind::LongLong: return FieldKind::Int64;
    case runtime::TypeKind::UnsignedLong:
    case runtime::TypeKind::UnsignedLongLong: return FieldKind::UInt64;
    case runtime::TypeKind::Bool: return FieldKind::Boolean;
    case runtime::TypeKind::CString: return FieldKind::Text;
    // A struct of whatever layout counts as a point; its members are not looked at.
    case runtime::TypeKind::Struct: return FieldKind::Point;
    // Objects land here, and so does every kind without a case above, such as void. The test then
    // expects such a getter to be absent from the table of typed fields.
    default: return std::nullopt;
  }
}

// Linear search of the table the drive file check works from. Both class and getter must match,
// and nullopt means the field is free.
std::optional<FieldKind> checkedKind(std::string_view className, std::string_view getter) {
  for (const payload::TypedModelField& field : payload::typedModelFields()) {
    if (field.className == className && field.getter == getter) return field.kind;
  }
  return std::nullopt;
}

// Compares the hand-over in both directions. The first loop finds a getter that is missing from
// the table or listed with another kind; the second finds a table entry whose class or getter does
// not exist.
TEST(ModelFieldsTest, EveryGetterOfTheHostsModelsIsCheckedAsItsTypeSays) {
  for (const std::string_view className : hostModelClassNames()) {
    // Has to come before the lookup below, which would otherwise find no class.
    ASSERT_NE(makeHostModel(className, {}), nullptr) << className;  // registers the classes
    const runtime::Class* cls = runtime::lookUpClass(className);
    ASSERT_NE(cls, nullptr) << className;
    for (const runtime::Method* method : cls->methods()) {
      const std::string_view getter = method->selector()->name();
      // Two optionals are compared, so a free getter passes when both sides are nullopt, and a
      // typed one needs the same kind on both sides.
      EXPECT_EQ(checkedKind(className, getter), kindOfReturnType(method->types())) << className << " " << getter;
    }
  }
  for (const payload::TypedModelField& field : payload::typedModelFields()) {
    const runtime::Class* cls = runtime::lookUpClass(field.className);
    ASSERT_NE(cls, nullptr) << field.className;
    // Asks for a method of the class itself, matching the first loop, which walks the class's own
    // method list.
    EXPECT_NE(cls->ownMethod(runtime::sel(std::string(field.getter))), nullptr) << field.className << " " << field.getter;
  }
}

TEST(ModelFieldsTest, FieldsOfTheirTypeAndFreeFieldsPass) {
  // The big numbers are the limits of their types: -2147483648 for int32, 9223372036854775807 for
  // int64 and 18446744073709551615 for uint64. A check that went through a double or a narrower
  // integer could turn them away. The rest shows whole numbers where fractions are allowed, nested
  // values in free fields, and a class the table does not know.
  const ordered_json fine = ordered_json::parse(R"([
    {"$model": "Runner.CameraWarning", "fields": {"distance": 12, "speedLimit": -2147483648, "code": 9223372036854775807,
                                                  "imagePath": "", "type": 5, "imageId": [1, {"a": null}], "note": true}},
    {"$model": "Runner.SpeedLimitAlert", "fields": {"minSpeedLimit": 60.0, "code": 18446744073709551615}},
    {"$model": "halvora_RoadSignModel", "fields": {"distance": 3.5, "minSpeedLimit": [60, 80.5]}},
    {"$model": "FLTCarPlayOverlayAlert", "fields": {"speedLimit": false, "minSpeedLimit": true}},
    {"$model": "halvora_TrafficAlert", "fields": {"distance": "far", "code": {"$bytes": "AA=="}}},
    {"$model": "Runner.Unknown", "fields": {"speedLimit": "sixty"}}
  ])");
  // The whole array is checked in one call, so a single refused field fails the test, and the
  // returned text says which problem it was.
  EXPECT_EQ(payload::problemWith(fine, 32, 0), std::nullopt);
}

}  // namespace
}  // namespace orn::host
