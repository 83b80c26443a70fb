#pragma once
// Number (runtime class NSNumber): a scalar that keeps the type code it was made from, so that a
// boolean stays a boolean and is never taken for the integers 0 and 1.
//
// Type codes are those of the runtime's type encodings: 'B' bool; 'c' char (also how a BOOL getter
// may be encoded: a 'c' number is an integer, not a boolean); 'C' unsigned char; 's' 'S' short;
// 'i' 'I' int; 'l' 'L' long (64-bit); 'q' 'Q' long long; 'f' float; 'd' double.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <variant>

#include "platform/foundation/value.h"

namespace orn::foundation {

class Number final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Number;

  enum class Kind { Boolean, Signed, Unsigned, Floating };

  static std::shared_ptr<Number> boolean(bool value);

  // A number of the scalar's own type code: of(true) is a boolean, of(1) an 'i', of(1.5f) an 'f'.
  template <class T>
    requires std::is_arithmetic_v<T>
  static std::shared_ptr<Number> of(T value);

  // Boxes a scalar read from memory by its type code (a getter's return value in a zeroed buffer).
  // Null when the code is not one of the codes above or the bytes are shorter than its width.
  static std::shared_ptr<Number> fromEncoded(char typeCode, std::span<const std::byte> bytes);

  char typeCode() const noexcept { return typeCode_; }
  // The type code as the runtime hands it out ("q", "B", ...): a static C string.
  const char* objCType() const noexcept;
  Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  bool isBoolean() const noexcept { return kind() == Kind::Boolean; }
  bool isFloating() const noexcept { return kind() == Kind::Floating; }

  // Conversions as the phone's accessors make them. Floating values convert toward zero, saturate
  // at the target's limits, and give 0 for not-a-number.
  bool boolValue() const noexcept;
  std::int64_t int64Value() const noexcept;
  std::uint64_t uint64Value() const noexcept;
  double doubleValue() const noexcept;

  // Equal when both are booleans of the same value, or both are numbers of the same mathematical
  // value whatever their type codes (1, 1u and 1.0 are equal; 2^53 + 1 is not equal to 2^53 as a
  // double). Not-a-number equals not-a-number, so it can serve as a dictionary key.
  bool isEqualToNumber(const Number& other) const noexcept;
  std::size_t hashValue() const noexcept;

  using Storage = std::variant<bool, std::int64_t, std::uint64_t, double>;  // in the order of Kind

  // Only Number itself makes numbers, so that type code and storage always agree.
  class Token {
    explicit Token() = default;
    friend class Number;
  };
  Number(Token, char typeCode, Storage value);

 private:
  static std::shared_ptr<Number> create(char typeCode, Storage value);

  char typeCode_;
  Storage value_;
};

template <class T>
  requires std::is_arithmetic_v<T>
std::shared_ptr<Number> Number::of(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return boolean(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(T) == sizeof(float) || sizeof(T) == sizeof(double), "long double has no type code");
    return create(sizeof(T) == sizeof(float) ? 'f' : 'd', static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char>) {
    return create('c', static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, unsigned char>) {
    return create('C', static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, short>) {
    return create('s', static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, unsigned short>) {
    return create('S', static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, int>) {
    return create('i', static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, unsigned int>) {
    return create('I', static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, long>) {
    return create('l', static_cast<std::int64_t>(value));
  } else if constexpr (std::is_same_v<T, unsigned long>) {
    return create('L', static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_same_v<T, long long>) {
    return create('q', static_cast<std::int64_t>(value));
  } else {
    static_assert(std::is_same_v<T, unsigned long long>, "a character type without a type code");
    return create('Q', static_cast<std::uint64_t>(value));
  }
}

}  // namespace orn::foundation
