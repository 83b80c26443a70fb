/*
 * Checks how a scalar is boxed, read back and compared. A Number keeps the type code of its C++
 * type, or the one given to fromEncoded, and its accessors convert the stored value on request.
 * Equality ignores the code and goes by mathematical value, except that booleans stay apart from
 * integers; hashes must follow the same rule for equal numbers to work as one dictionary key.
 */
#include "platform/foundation/number.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/foundation/equality.h"

namespace orn::foundation {
namespace {

TEST(Number, KeepsTheTypeCodeOfItsScalar) {
  EXPECT_EQ(Number::of(true)->typeCode(), 'B');
  EXPECT_EQ(Number::of(static_cast<signed char>(1))->typeCode(), 'c');
  EXPECT_EQ(Number::of(static_cast<unsigned char>(1))->typeCode(), 'C');
  EXPECT_EQ(Number::of(static_cast<short>(1))->typeCode(), 's');
  EXPECT_EQ(Number::of(static_cast<unsigned short>(1))->typeCode(), 'S');
  EXPECT_EQ(Number::of(1)->typeCode(), 'i');
  EXPECT_EQ(Number::of(1u)->typeCode(), 'I');
  // long and long long are both 64 bits wide on this platform but are distinct C++ types, so the
  // boxing must tell them apart to give l and q.
  EXPECT_EQ(Number::of(1L)->typeCode(), 'l');
  EXPECT_EQ(Number::of(1UL)->typeCode(), 'L');
  EXPECT_EQ(Number::of(1LL)->typeCode(), 'q');
  EXPECT_EQ(Number::of(1ULL)->typeCode(), 'Q');
  EXPECT_EQ(Number::of(1.0f)->typeCode(), 'f');
  EXPECT_EQ(Number::of(1.0)->typeCode(), 'd');
  EXPECT_STREQ(Number::of(1ULL)->objCType(), "Q");
  EXPECT_STREQ(Number::boolean(false)->objCType(), "B");
}

TEST(Number, BooleanIsNeverTheIntegerZeroOrOne) {
  auto yes = Number::boolean(true);
  auto no = Number::boolean(false);
  auto one = Number::of(1);
  auto zero = Number::of(0);
  auto charOne = Number::of(static_cast<signed char>(1));  // a BOOL encoded as 'c' is an integer

  EXPECT_TRUE(yes->isBoolean());
  EXPECT_FALSE(one->isBoolean());
  EXPECT_FALSE(charOne->isBoolean());
  EXPECT_FALSE(isEqual(yes.get(), one.get()));
  EXPECT_FALSE(isEqual(no.get(), zero.get()));
  EXPECT_TRUE(isEqual(yes.get(), Number::boolean(true).get()));
  EXPECT_FALSE(isEqual(yes.get(), no.get()));
  EXPECT_EQ(yes->int64Value(), 1);  // the accessors still convert, as on the phone
  EXPECT_TRUE(one->boolValue());
}

TEST(Number, EqualityAndHashFollowTheMathematicalValue) {
  struct Case {
    std::shared_ptr<Number> left;
    std::shared_ptr<Number> right;
    bool equal;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Several rows sit where a plain C++ comparison misleads: -1 converted to unsigned long long
  // equals its maximum, and 2^53 + 1 and 2^64 - 1 round to the double beside them. NaN equals NaN
  // here, unlike with the == operator.
  const Case cases[] = {
      {Number::of(1), Number::of(1ULL), true},
      {Number::of(1), Number::of(1.0), true},
      {Number::of(-1), Number::of(std::numeric_limits<unsigned long long>::max()), false},
      {Number::of(-3LL), Number::of(-3.0), true},
      {Number::of(9007199254740993LL), Number::of(9007199254740992.0), false},  // 2^53 + 1 vs 2^53
      {Number::of(18446744073709551615ULL), Number::of(18446744073709551616.0), false},
      {Number::of(0.0), Number::of(-0.0), true},
      {Number::of(nan), Number::of(nan), true},
      {Number::of(0.5), Number::of(0), false},
      {Number::of(0.1f), Number::of(0.1), false},  // a float is its binary value
  };
  for (const auto& [left, right, equal] : cases) {
    SCOPED_TRACE(std::to_string(left->doubleValue()) + " vs " + std::to_string(right->doubleValue()));
    EXPECT_EQ(isEqual(left.get(), right.get()), equal);
    EXPECT_EQ(isEqual(right.get(), left.get()), equal);
    if (equal) {
      // 0.0 and -0.0 differ in their bits, so a hash of the raw double would break this for an
      // equal pair.
      EXPECT_EQ(hashOf(left.get()), hashOf(right.get()));
    }
  }
}

TEST(Number, FloatingConversionsTruncateAndSaturate) {
  EXPECT_EQ(Number::of(-2.9)->int64Value(), -2);
  // Casting an out-of-range or NaN double to an integer is undefined in C++, so the range has to
  // be tested before the cast: too large a value gives the nearest limit, a negative one gives 0
  // when unsigned, and NaN gives 0.
  EXPECT_EQ(Number::of(1e300)->int64Value(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(Number::of(-1e300)->int64Value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(Number::of(1e300)->uint64Value(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(Number::of(-5.0)->uint64Value(), 0u);
  EXPECT_EQ(Number::of(std::nan(""))->int64Value(), 0);
  EXPECT_EQ(Number::of(std::numeric_limits<unsigned long long>::max())->uint64Value(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_DOUBLE_EQ(Number::of(7)->doubleValue(), 7.0);
}

// Places the scalar at the start of eight zero bytes, like a wider slot in memory. T must be at
// most 8 bytes, since the copy takes sizeof value.
template <class T>
std::array<std::byte, 8> zeroedBufferHolding(T value) {
  std::array<std::byte, 8> buffer{};
  std::memcpy(buffer.data(), &value, sizeof value);
  return buffer;
}

TEST(Number, BoxesAScalarReadFromMemoryByItsTypeCode) {
  auto flag = Number::fromEncoded('B', zeroedBufferHolding(true));
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(flag->isBoolean());
  EXPECT_TRUE(flag->boolValue());

  auto signedChar = Number::fromEncoded('c', zeroedBufferHolding(static_cast<signed char>(-2)));
  ASSERT_NE(signedChar, nullptr);
  // On a little-endian machine the bytes are FE followed by zeros, so a read wider than one byte
  // would give 254 instead of -2.
  EXPECT_EQ(signedChar->int64Value(), -2);
  EXPECT_FALSE(signedChar->isBoolean());

  auto unsignedInt = Number::fromEncoded('I', zeroedBufferHolding(4000000000u));
  ASSERT_NE(unsignedInt, nullptr);
  EXPECT_EQ(unsignedInt->kind(), Number::Kind::Unsigned);
  EXPECT_EQ(unsignedInt->uint64Value(), 4000000000u);

  auto single = Number::fromEncoded('f', zeroedBufferHolding(2.5f));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->doubleValue(), 2.5);

  EXPECT_EQ(Number::fromEncoded('*', zeroedBufferHolding(0)), nullptr) << "not a number's code";
  const auto buffer = zeroedBufferHolding(0LL);
  // q needs eight bytes and gets four, which gives null instead of a read past the span; the
  // longer buffers above are accepted.
  EXPECT_EQ(Number::fromEncoded('q', std::span(buffer).first(4)), nullptr) << "too short";
}

}  // namespace
}  // namespace orn::foundation
