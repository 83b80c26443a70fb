#pragma once
// FlutterStandardTypedData: a typed list (bytes, 32- or 64-bit integers, 32- or 64-bit floats) as
// the standard codec carries it, over an NSData in the device's byte order.
//
// Runtime class FlutterStandardTypedData (superclass NSObject), methods:
//   +typedDataWithBytes:, +typedDataWithInt32:, +typedDataWithInt64:,
//   +typedDataWithFloat32:, +typedDataWithFloat64:   "@24@0:8@16"  (an NSData; null when its length
//                                                                   is not a whole number of elements)
//   data          "@16@0:8"
//   type          "q16@0:8"   (TypedDataType)
//   elementCount  "I16@0:8"
//   elementSize   "C16@0:8"
// Immutable, so safe from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/foundation/data.h"
#include "platform/runtime/object.h"

namespace orn::flutter {

runtime::Class* typedDataClass();

// In the order of the phone's FlutterStandardDataType.
enum class TypedDataType : std::int64_t { UInt8 = 0, Int32 = 1, Int64 = 2, Float32 = 3, Float64 = 4 };

std::size_t elementSize(TypedDataType type) noexcept;

class TypedData : public runtime::Object {
 public:
  // Null when the data is null or its length is not a whole number of elements.
  static std::shared_ptr<TypedData> create(TypedDataType type, std::shared_ptr<foundation::Data> data);

  TypedData(runtime::Class* cls, TypedDataType type, std::shared_ptr<foundation::Data> data) noexcept
      : Object(cls), type_(type), data_(std::move(data)) {}

  TypedDataType type() const noexcept { return type_; }
  const std::shared_ptr<foundation::Data>& data() const noexcept { return data_; }
  std::size_t elementSize() const noexcept { return flutter::elementSize(type_); }
  std::size_t elementCount() const noexcept { return data_->length() / elementSize(); }

 private:
  const TypedDataType type_;
  const std::shared_ptr<foundation::Data> data_;
};

}  // namespace orn::flutter
