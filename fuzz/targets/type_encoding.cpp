// The runtime's type-encoding parser over any text, as a host's method encodings reach it. A
// parsed type is consistent with itself: its text is what was consumed, its scalar leaves lie
// inside it, and its alignment is a power of two.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "platform/runtime/type_encoding.h"

namespace {

using orn::fuzz::require;
using orn::runtime::TypeInfo;
using orn::runtime::TypeKind;

void checkType(const TypeInfo& type) {
  require(type.alignment != 0 && (type.alignment & (type.alignment - 1)) == 0, "alignment is a power of two");
  if (type.kind == TypeKind::BitField) return;  // its size is its width in bits
  for (const auto& field : type.fields) {
    require(field.size != 0 && field.offset <= type.size && field.size <= type.size - field.offset,
            "every scalar leaf lies inside its type");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = orn::fuzz::textOf({data, size});

  if (const auto signature = orn::runtime::parseMethodSignature(input)) {
    require(signature->numberOfArguments() >= 2, "a method has its receiver and selector");
    checkType(signature->returnType);
    for (const TypeInfo& argument : signature->arguments) checkType(argument);
  }

  std::string_view rest = input;
  while (!rest.empty()) {
    const std::size_t before = rest.size();
    const std::string_view start = rest;
    const auto type = orn::runtime::parseType(rest);
    if (!type) break;
    require(rest.size() < before, "a parsed type consumes text");
    require(start.substr(0, before - rest.size()) == type->qualifiers + type->encoding,
            "a type's text is what it consumed");
    checkType(*type);
    while (!rest.empty() && (rest.front() == '-' || (rest.front() >= '0' && rest.front() <= '9'))) rest.remove_prefix(1);
  }
  return 0;
}
