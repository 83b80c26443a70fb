/*
 * Boxes a scalar under its type code, widens it into one of four storage alternatives, and
 * converts, compares and hashes the result. fromEncoded picks the scalar type from the code,
 * readScalar copies the bytes out and widens them, and create builds the object. The accessors
 * branch on kind(), which is the variant's index, so they follow the storage and not the type
 * code. Equality and hashing have to change together: numbers that compare equal across signed,
 * unsigned and floating storage must also give the same hash.
 */
#include "platform/foundation/number.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/foundation/classes.h"

namespace orn::foundation {
namespace {

// Both powers of two are exact as doubles, so the range checks use them as exclusive upper bounds.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

template <class Integer>
Integer saturatingFromDouble(double value) noexcept {
  // Not-a-number fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr double low = static_cast<double>(std::numeric_limits<Integer>::min());
  // The largest integer is not a double; its successor (a power of two) is, and bounds the range.
  constexpr double highExclusive = std::is_signed_v<Integer> ? kTwoTo63 : kTwoTo64;
  // For an unsigned target the low bound is 0, so -3.7 gives 0.
  if (value <= low) return std::numeric_limits<Integer>::min();
  if (value >= highExclusive) return std::numeric_limits<Integer>::max();
  // Only values inside the range get here, because casting a double outside it is undefined. The
  // cast drops the fraction: -2.9 gives -2.
  return static_cast<Integer>(value);
}

// The finiteness test is needed because trunc leaves an infinity unchanged, which would make it
// look integral.
bool isIntegral(double value) noexcept { return std::isfinite(value) && std::trunc(value) == value; }

// Casts the double to an integer, not the integer to a double, which could round: the largest
// int64 would become 2^63 and wrongly equal that double. The range tests must come before the
// cast, since && then skips it for values it cannot represent.
bool equalsSigned(double value, std::int64_t integer) noexcept {
  return isIntegral(value) && value >= -kTwoTo63 && value < kTwoTo63 && static_cast<std::int64_t>(value) == integer;
}

bool equalsUnsigned(double value, std::uint64_t integer) noexcept {
  return isIntegral(value) && value >= 0 && value < kTwoTo64 && static_cast<std::uint64_t>(value) == integer;
}

// Without the sign test, -1 would convert to 2^64 - 1 and equal the largest unsigned value.
bool equalsMixed(std::int64_t signedValue, std::uint64_t unsignedValue) noexcept {
  return signedValue >= 0 && static_cast<std::uint64_t>(signedValue) == unsignedValue;
}

// Compares two stored numbers by mathematical value; booleans are handled before.
struct CompareNumbers {
  bool operator()(std::int64_t a, std::int64_t b) const noexcept { return a == b; }
  bool operator()(std::uint64_t a, std::uint64_t b) const noexcept { return a == b; }
  bool operator()(std::int64_t a, std::uint64_t b) const noexcept { return equalsMixed(a, b); }
  bool operator()(std::uint64_t a, std::int64_t b) const noexcept { return equalsMixed(b, a); }
  bool operator()(double a, double b) const noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }
  bool operator()(double a, std::int64_t b) const noexcept { return equalsSigned(a, b); }
  bool operator()(std::int64_t a, double b) const noexcept { return equalsSigned(b, a); }
  bool operator()(double a, std::uint64_t b) const noexcept { return equalsUnsigned(a, b); }
  bool operator()(std::uint64_t a, double b) const noexcept { return equalsUnsigned(b, a); }
  // std::visit needs a callable for every pair of alternatives, boolean ones included. The exact
  // overloads above win for the other pairs, so only pairs with a bool land here.
  template <class A, class B>
  bool operator()(A, B) const noexcept { return false; }  // a boolean
};

// Requires at least sizeof(Scalar) bytes; fromEncoded checks this before calling.
template <class Scalar>
Number::Storage readScalar(std::span<const std::byte> bytes) noexcept {
  if constexpr (std::is_same_v<Scalar, bool>) {
    return bytes.front() != std::byte{0};  // any byte pattern, never an invalid bool
  }
  Scalar scalar{};
  // Copying avoids any alignment demand on the buffer.
  std::memcpy(&scalar, bytes.data(), sizeof scalar);
  if constexpr (std::is_floating_point_v<Scalar>) {
    return static_cast<double>(scalar);
  } else if constexpr (std::is_signed_v<Scalar>) {
    // The signedness of Scalar decides the widening: the byte 0xFF gives -1 read as 'c' and 255
    // read as 'C'.
    return static_cast<std::int64_t>(scalar);
  } else {
    return static_cast<std::uint64_t>(scalar);
  }
}

// A result of 0 marks an unknown code. Each width must match the type that fromEncoded reads for
// the same code.
std::size_t widthOf(char typeCode) noexcept {
  switch (typeCode) {
    case 'B': return sizeof(bool);
    case 'c': case 'C': return 1;
    case 's': case 'S': return sizeof(short);
    case 'i': case 'I': return sizeof(std::int32_t);
    case 'l': case 'L':  // 64-bit, as on the phone
    case 'q': case 'Q': return sizeof(std::int64_t);
    case 'f': return sizeof(float);
    case 'd': return sizeof(double);
    default: return 0;
  }
}

}  // namespace

Number::Number(Token, char typeCode, Storage value)
    : Value(numberClass(), kKind), typeCode_(typeCode), value_(value) {}

std::shared_ptr<Number> Number::create(char typeCode, Storage value) {
  return runtime::make<Number>(Token{}, typeCode, value);
}

std::shared_ptr<Number> Number::boolean(bool value) { return create('B', value); }

std::shared_ptr<Number> Number::fromEncoded(char typeCode, std::span<const std::byte> bytes) {
  const std::size_t width = widthOf(typeCode);
  // A buffer longer than the width is accepted and its extra bytes are ignored.
  if (width == 0 || bytes.size() < width) return nullptr;
  switch (typeCode) {
    case 'B': return create(typeCode, readScalar<bool>(bytes));
    case 'c': return create(typeCode, readScalar<signed char>(bytes));
    case 'C': return create(typeCode, readScalar<unsigned char>(bytes));
    case 's': return create(typeCode, readScalar<short>(bytes));
    case 'S': return create(typeCode, readScalar<unsigned short>(bytes));
    case 'i': return create(typeCode, readScalar<std::int32_t>(bytes));
    case 'I': return create(typeCode, readScalar<std::uint32_t>(bytes));
    case 'l':
    case 'q': return create(typeCode, readScalar<std::int64_t>(bytes));
    case 'L':
    case 'Q': return create(typeCode, readScalar<std::uint64_t>(bytes));
    case 'f': return create(typeCode, readScalar<float>(bytes));
    // Only 'd' remains here, as unknown codes had width 0 and have already returned.
    default: return create(typeCode, readScalar<double>(bytes));
  }
}

const char* Number::objCType() const noexcept {
  switch (typeCode_) {
    case 'B': return "B";
    case 'c': return "c";
    case 'C': return "C";
    case 's': return "s";
    case 'S': return "S";
    case 'i': return "i";
    case 'I': return "I";
    case 'l': return "l";
    case 'L': return "L";
    case 'q': return "q";
    case 'Q': return "Q";
    case 'f': return "f";
    default: return "d";
  }
}

bool Number::boolValue() const noexcept {
  // Not-a-number compares unequal to 0 and so gives true, while -0.0 gives false.
  return std::visit([](auto value) { return value != 0; }, value_);
}

std::int64_t Number::int64Value() const noexcept {
  switch (kind()) {
    case Kind::Boolean: return std::get<bool>(value_) ? 1 : 0;
    case Kind::Signed: return std::get<std::int64_t>(value_);
    // Integers wrap where floating values saturate: 2^64 - 1 gives -1 here.
    case Kind::Unsigned: return static_cast<std::int64_t>(std::get<std::uint64_t>(value_));
    case Kind::Floating: break;
  }
  return saturatingFromDouble<std::int64_t>(std::get<double>(value_));
}

std::uint64_t Number::uint64Value() const noexcept {
  switch (kind()) {
    case Kind::Boolean: return std::get<bool>(value_) ? 1 : 0;
    // A signed -1 wraps to 2^64 - 1, whereas a floating -1.0 saturates to 0 below.
    case Kind::Signed: return static_cast<std::uint64_t>(std::get<std::int64_t>(value_));
    case Kind::Unsigned: return std::get<std::uint64_t>(value_);
    case Kind::Floating: break;
  }
  return saturatingFromDouble<std::uint64_t>(std::get<double>(value_));
}

double Number::doubleValue() const noexcept {
  // Integers beyond 2^53 in magnitude may round, which is why equality does not go through this
  // conversion.
  return std::visit([](auto value) { return static_cast<double>(value); }, value_);
}

bool Number::isEqualToNumber(const Number& other) const noexcept {
  // Handled before the visit so that true never equals 1.
  if (isBoolean() || other.isBoolean()) {
    return isBoolean() && other.isBoolean() && std::get<bool>(value_) == std::get<bool>(other.value_);
  }
  return std::visit(CompareNumbers{}, value_, other.value_);
}

std::size_t Number::hashValue() const noexcept {
  // Equal numbers hash alike: an integral double hashes as the integer it equals.
  constexpr std::uint64_t kFalseHash = 0x9e3779b97f4a7c15u;
  constexpr std::uint64_t kTrueHash = 0xc2b2ae3d27d4eb4fu;
  constexpr std::uint64_t kNotANumberHash = 0x165667b19e3779f9u;
  const std::hash<std::uint64_t> hashInteger;
  switch (kind()) {
    case Kind::Boolean: return hashInteger(std::get<bool>(value_) ? kTrueHash : kFalseHash);
    // -1 hashes like the unsigned 2^64 - 1. The two are unequal, so this is only a collision.
    case Kind::Signed: return hashInteger(static_cast<std::uint64_t>(std::get<std::int64_t>(value_)));
    case Kind::Unsigned: return hashInteger(std::get<std::uint64_t>(value_));
    case Kind::Floating: break;
  }
  const double value = std::get<double>(value_);
  // Not-a-number values all compare equal, whatever their bits, so they share one constant.
  if (std::isnan(value)) return hashInteger(kNotANumberHash);
  // 3.0 hashes as the integer 3, and -0.0 casts to 0 and hashes like it. The range test keeps the
  // cast defined.
  if (isIntegral(value) && value >= -kTwoTo63 && value < kTwoTo63) {
    return hashInteger(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
  }
  if (isIntegral(value) && value >= 0 && value < kTwoTo64) return hashInteger(static_cast<std::uint64_t>(value));
  // Fractions, infinities and integral values outside both integer ranges equal no stored integer,
  // so their hash need not match one.
  return std::hash<double>{}(value);
}

}  // namespace orn::foundation
