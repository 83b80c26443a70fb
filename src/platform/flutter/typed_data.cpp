/*
 * Exposes typed lists to the runtime: class methods build one from a data object, and instance
 * methods read it back. The selector fixes the element type, through one template instantiation
 * per type. Those class methods go through TypedData::create, which refuses a partial element, so
 * elementCount divides exactly for their lists.
 */
#include "platform/flutter/typed_data.h"

#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;

const TypedData& typedDataOf(Object* self, SEL cmd) {
  auto* typed = dynamic_cast<TypedData*>(self);
  if (typed == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *typed;
}

template <TypedDataType type>
Object* typedDataWith(Object*, SEL, Object* data) {
  auto* bytes = foundation::valueAs<foundation::Data>(data);
  // An argument that is not data answers null instead of raising, just as a wrong length does.
  if (bytes == nullptr) return nullptr;
  return runtime::autoreleased(TypedData::create(type, runtime::retainAs(bytes)));
}

Object* data(Object* self, SEL cmd) { return typedDataOf(self, cmd).data().get(); }
std::int64_t type(Object* self, SEL cmd) { return static_cast<std::int64_t>(typedDataOf(self, cmd).type()); }
std::uint32_t elementCount(Object* self, SEL cmd) {
  return static_cast<std::uint32_t>(typedDataOf(self, cmd).elementCount());
}
std::uint8_t elementSizeMethod(Object* self, SEL cmd) {
  return static_cast<std::uint8_t>(typedDataOf(self, cmd).elementSize());
}

}  // namespace

std::size_t elementSize(TypedDataType type) noexcept {
  switch (type) {
    case TypedDataType::UInt8: return 1;
    case TypedDataType::Int32: return 4;
    case TypedDataType::Int64: return 8;
    case TypedDataType::Float32: return 4;
    case TypedDataType::Float64: return 8;
  }
  // For a value outside the enum, 1 keeps the remainder in create and the division in elementCount
  // from dividing by zero.
  return 1;
}

runtime::Class* typedDataClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("FlutterStandardTypedData", runtime::rootClass(), runtime::platformImagePath());
    // Class methods are looked up on the metaclass, so the factories go there and the accessors on
    // the class itself.
    runtime::Class* meta = registered->metaclass();
    meta->addMethod("typedDataWithBytes:", &typedDataWith<TypedDataType::UInt8>, "@24@0:8@16");
    meta->addMethod("typedDataWithInt32:", &typedDataWith<TypedDataType::Int32>, "@24@0:8@16");
    meta->addMethod("typedDataWithInt64:", &typedDataWith<TypedDataType::Int64>, "@24@0:8@16");
    meta->addMethod("typedDataWithFloat32:", &typedDataWith<TypedDataType::Float32>, "@24@0:8@16");
    meta->addMethod("typedDataWithFloat64:", &typedDataWith<TypedDataType::Float64>, "@24@0:8@16");
    registered->addMethod("data", &data, "@16@0:8");
    registered->addMethod("type", &type, "q16@0:8");
    registered->addMethod("elementCount", &elementCount, "I16@0:8");
    registered->addMethod("elementSize", &elementSizeMethod, "C16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<TypedData> TypedData::create(TypedDataType type, std::shared_ptr<foundation::Data> data) {
  // Twelve bytes make three Int32 elements but no Int64 list, as 12 % 8 is 4; empty data passes as
  // a list of no elements. The flutter:: prefix is needed because the member elementSize() hides
  // the free function here.
  if (!data || data->length() % flutter::elementSize(type) != 0) return nullptr;
  // The list shares the data object with the caller; its bytes are not copied.
  return runtime::make<TypedData>(typedDataClass(), type, std::move(data));
}

}  // namespace orn::flutter
