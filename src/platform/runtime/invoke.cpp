/*
 * Calls a method whose return type is known only at run time, by choosing a C++ function type that
 * hands its value back in the same way. invokeWithoutArguments finds the method, parses its
 * encoding, makes a zeroed buffer of the return type's size and switches on the type's kind.
 * Scalars and pointers go straight to receive, which makes the call and copies the bytes.
 * Aggregates go through receiveAggregate first, which picks a struct by size and by the register
 * class of each eightbyte.
 */
#include "platform/runtime/invoke.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::runtime {

namespace {

template <class T>
void receive(IMP implementation, Object* receiver, SEL selector, std::vector<std::byte>& buffer) {
  T value = callImp<T()>(implementation, receiver, selector);
  // The type received can be wider than the real one, so the smaller size counts: a struct of one
  // float has a 4-byte buffer but arrives as an 8-byte double, and its first 4 bytes are kept.
  std::memcpy(buffer.data(), &value, std::min(buffer.size(), sizeof value));
}

// Aggregates of up to 16 bytes come back in registers, each eightbyte in a general-purpose or a
// vector register depending on whether it holds only floating-point fields; larger ones through
// memory. Receiving them as a struct of the same class and width reproduces the caller's side.
template <class First, class Second>
struct Pair {
  First first;
  Second second;
};

template <std::size_t Size>
struct Bytes {
  std::array<std::byte, Size> bytes;
};

// One non-floating field is enough to make the eightbyte general-purpose, and so is having no
// field in it at all. For {A=dfi} the fields start at 0, 8 and 12: eightbyte 0 holds just the
// double and gives true, eightbyte 1 holds a float and an int and gives false.
bool eightbyteIsFloating(const TypeInfo& type, std::size_t eightbyte) {
  bool any = false;
  for (const ScalarField& field : type.fields) {
    if (field.offset / 8 != eightbyte) continue;
    if (!field.floatingPoint) return false;
    any = true;
  }
  return any;
}

void receiveAggregate(IMP implementation, Object* receiver, SEL selector, const TypeInfo& type,
                      std::vector<std::byte>& buffer) {
  const std::size_t size = type.size;
  if (size > 16) {
    // Rounds up to whole eightbytes: 20 bytes give 27 / 8 = 3 and use Bytes<24>. From 65 bytes on
    // the result is 9 or more, which throws before the method has been called.
    switch ((size + 7) / 8) {
      case 3: return receive<Bytes<24>>(implementation, receiver, selector, buffer);
      case 4: return receive<Bytes<32>>(implementation, receiver, selector, buffer);
      case 5: return receive<Bytes<40>>(implementation, receiver, selector, buffer);
      case 6: return receive<Bytes<48>>(implementation, receiver, selector, buffer);
      case 7: return receive<Bytes<56>>(implementation, receiver, selector, buffer);
      case 8: return receive<Bytes<64>>(implementation, receiver, selector, buffer);
      default: break;
    }
    throw Exception(kInvalidArgumentException, "unsupported return size for dynamic invocation: " + type.encoding);
  }
  const bool firstFloating = eightbyteIsFloating(type, 0);
  if (size <= 8) {
    return firstFloating ? receive<double>(implementation, receiver, selector, buffer)
                         : receive<std::uint64_t>(implementation, receiver, selector, buffer);
  }
  const bool secondFloating = eightbyteIsFloating(type, 1);
  if (firstFloating && secondFloating) return receive<Pair<double, double>>(implementation, receiver, selector, buffer);
  // The order of the pair matters, since each half is read from the register class of its own
  // eightbyte.
  if (firstFloating) return receive<Pair<double, std::uint64_t>>(implementation, receiver, selector, buffer);
  if (secondFloating) return receive<Pair<std::uint64_t, double>>(implementation, receiver, selector, buffer);
  return receive<Pair<std::uint64_t, std::uint64_t>>(implementation, receiver, selector, buffer);
}

}  // namespace

std::optional<MethodSignature> methodSignatureForSelector(const Object* object, SEL selector) {
  if (object == nullptr) return std::nullopt;
  const Method* method = object->isa()->findMethod(selector);
  if (method == nullptr) return std::nullopt;
  return parseMethodSignature(method->types());
}

// Each check that can throw here runs before the method is called, so a refused invocation has
// none of the method's side effects.
InvocationResult invokeWithoutArguments(Object* receiver, SEL selector) {
  if (receiver == nullptr) throw Exception(kInvalidArgumentException, "dynamic invocation on nil");
  Method* method = receiver->isa()->findMethod(selector);
  if (method == nullptr) throwUnrecognizedSelector(receiver, selector);
  auto signature = parseMethodSignature(method->types());
  if (!signature) throw Exception(kInvalidArgumentException, "malformed type encoding: " + method->types());
  // The two are self and _cmd; "v24@0:8@16" parses to three arguments and is refused.
  if (signature->numberOfArguments() != 2) {
    throw Exception(kInvalidArgumentException, "dynamic invocation needs a parameterless method");
  }
  InvocationResult result{std::move(*signature), {}};
  // Must refer to the signature inside result, because the local one has just been moved from.
  const TypeInfo& type = result.signature.returnType;
  // A void return has size 0 and leaves the buffer empty.
  result.value.assign(type.size, std::byte{0});
  IMP implementation = method->implementation();
  switch (type.kind) {
    case TypeKind::Void: callImp<void()>(implementation, receiver, selector); break;
    case TypeKind::Char: receive<char>(implementation, receiver, selector, result.value); break;
    case TypeKind::UnsignedChar: receive<unsigned char>(implementation, receiver, selector, result.value); break;
    case TypeKind::Bool: receive<bool>(implementation, receiver, selector, result.value); break;
    case TypeKind::Short: receive<short>(implementation, receiver, selector, result.value); break;
    case TypeKind::UnsignedShort: receive<unsigned short>(implementation, receiver, selector, result.value); break;
    case TypeKind::Int: receive<std::int32_t>(implementation, receiver, selector, result.value); break;
    case TypeKind::UnsignedInt: receive<std::uint32_t>(implementation, receiver, selector, result.value); break;
    case TypeKind::Long:  // 64-bit, as on the phone
    case TypeKind::LongLong: receive<std::int64_t>(implementation, receiver, selector, result.value); break;
    case TypeKind::UnsignedLong:
    case TypeKind::UnsignedLongLong: receive<std::uint64_t>(implementation, receiver, selector, result.value); break;
    case TypeKind::Float: receive<float>(implementation, receiver, selector, result.value); break;
    case TypeKind::Double: receive<double>(implementation, receiver, selector, result.value); break;
    case TypeKind::LongDouble: receive<long double>(implementation, receiver, selector, result.value); break;
    case TypeKind::CString:
    case TypeKind::Object:
    case TypeKind::Block:
    case TypeKind::Class:
    case TypeKind::Selector:
    case TypeKind::Pointer:
    // These kinds are all 8 bytes wide. Just the pointer is copied: no reference is taken on a
    // returned object.
    case TypeKind::Unknown: receive<void*>(implementation, receiver, selector, result.value); break;
    case TypeKind::Struct:
    case TypeKind::Union:
    case TypeKind::Array: receiveAggregate(implementation, receiver, selector, type, result.value); break;
    // parseMethodSignature already turns down a bit-field return, so this case completes the
    // switch.
    case TypeKind::BitField: throw Exception(kInvalidArgumentException, "bit field return type");
  }
  return result;
}

}  // namespace orn::runtime
