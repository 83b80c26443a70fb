#pragma once
// Parser of method type encodings such as "v24@0:8@16" or "{CGRect={CGPoint=dd}{CGSize=dd}}16@0:8".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orn::runtime {

enum class TypeKind {
  Void, Char, Int, Short, Long, LongLong, UnsignedChar, UnsignedInt, UnsignedShort, UnsignedLong,
  UnsignedLongLong, Float, Double, LongDouble, Bool, CString, Object, Block, Class, Selector, Pointer,
  Array, Struct, Union, BitField, Unknown
};

// One scalar leaf of a type, at its byte offset inside the whole value (for calling conventions).
struct ScalarField {
  std::size_t offset;
  std::size_t size;
  bool floatingPoint;
};

struct TypeInfo {
  std::string qualifiers;  // any of "rnNoORV", in the order written
  std::string encoding;    // the type's own text, without qualifiers or stack offset
  TypeKind kind = TypeKind::Unknown;
  std::size_t size = 0;
  std::size_t alignment = 1;
  std::vector<ScalarField> fields;  // flattened scalars (one entry for a scalar type)

  char code() const noexcept { return encoding.empty() ? '\0' : encoding.front(); }
  bool isObject() const noexcept { return kind == TypeKind::Object || kind == TypeKind::Block; }
};

struct MethodSignature {
  TypeInfo returnType;
  std::vector<TypeInfo> arguments;  // self and _cmd included, as on the phone

  std::size_t numberOfArguments() const noexcept { return arguments.size(); }
  std::size_t methodReturnLength() const noexcept { return returnType.size; }
};

// The signature for a method's type encoding, or nothing when the text is malformed.
std::optional<MethodSignature> parseMethodSignature(std::string_view types);
// One type from the front of `text`, advancing it past the type (not past a stack offset).
std::optional<TypeInfo> parseType(std::string_view& text);

}  // namespace orn::runtime
