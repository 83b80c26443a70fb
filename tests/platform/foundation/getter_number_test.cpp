// A getter's integer travels from its implementation through dynamic invocation into a Number at
// the width of its type code, as on the phone's 64-bit runtime ('l' and 'L' are 64-bit there).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/foundation/number.h"
#include "platform/runtime/runtime.h"

namespace orn::foundation {
namespace {

using runtime::Object;
using runtime::SEL;

// Makes a separate function for each value, with decltype giving it the value's own type, so the
// returned scalar has the width that its encoding string declares.
template <auto Value>
decltype(Value) constantGetter(Object*, SEL) {
  return Value;
}

// One getter and what its Number must show. The types string follows the runtime's method
// encoding: in c16@0:8 the return is c, the arguments take 16 bytes, the receiver sits at offset 0
// and the selector at 8. Width is in bytes, and isUnsigned picks which of the two value fields is
// checked; the other stays 0.
struct IntegerGetter {
  const char* name;
  const char* types;
  runtime::IMP implementation;
  char code;
  std::size_t width;
  bool isUnsigned;
  std::int64_t signedValue;
  std::uint64_t unsignedValue;
};

// Each value needs its code's whole width: a narrower read or a sign lost on the way changes it.
const IntegerGetter kGetters[] = {
    {"charValue", "c16@0:8", runtime::imp(&constantGetter<static_cast<signed char>(-128)>), 'c', 1, false, -128, 0},
    {"unsignedCharValue", "C16@0:8", runtime::imp(&constantGetter<static_cast<unsigned char>(255)>), 'C', 1, true, 0,
     255},
    {"shortValue", "s16@0:8", runtime::imp(&constantGetter<static_cast<short>(-32768)>), 's', 2, false, -32768, 0},
    {"unsignedShortValue", "S16@0:8", runtime::imp(&constantGetter<static_cast<unsigned short>(65535)>), 'S', 2, true,
     0, 65535},
    {"intValue", "i16@0:8", runtime::imp(&constantGetter<std::numeric_limits<std::int32_t>::min()>), 'i', 4, false,
     std::numeric_limits<std::int32_t>::min(), 0},
    {"unsignedIntValue", "I16@0:8", runtime::imp(&constantGetter<std::numeric_limits<std::uint32_t>::max()>), 'I', 4,
     true, 0, std::numeric_limits<std::uint32_t>::max()},
    {"longValue", "l16@0:8", runtime::imp(&constantGetter<-0x7123456789abcdefL>), 'l', 8, false, -0x7123456789abcdefL,
     0},
    {"unsignedLongValue", "L16@0:8", runtime::imp(&constantGetter<0xfedcba9876543210UL>), 'L', 8, true, 0,
     0xfedcba9876543210UL},
    {"longLongValue", "q16@0:8", runtime::imp(&constantGetter<std::numeric_limits<long long>::min()>), 'q', 8, false,
     std::numeric_limits<std::int64_t>::min(), 0},
    {"unsignedLongLongValue", "Q16@0:8", runtime::imp(&constantGetter<std::numeric_limits<unsigned long long>::max()>),
     'Q', 8, true, 0, std::numeric_limits<std::uint64_t>::max()},
};

bool flagGetter(Object*, SEL) { return true; }

TEST(IntegerGetters, KeepTheirFullWidthFromInvocationToNumber) {
  runtime::Class* cls = runtime::registerClass("IntegerGetterModel", runtime::rootClass(), "/test/Test.app/Test");
  ASSERT_NE(cls, nullptr);
  for (const IntegerGetter& getter : kGetters)
    cls->addMethod(runtime::sel(getter.name), getter.implementation, getter.types);
  cls->addMethod("flag", &flagGetter, "B16@0:8");
  const runtime::Id model = runtime::make<Object>(cls);

  for (const IntegerGetter& getter : kGetters) {
    SCOPED_TRACE(getter.name);
    const runtime::InvocationResult result = runtime::invokeWithoutArguments(model.get(), runtime::sel(getter.name));
    EXPECT_EQ(result.signature.methodReturnLength(), getter.width);
    // The raw value must be exactly as long as the scalar; the fatal check stops the test before a
    // buffer of another size is boxed.
    ASSERT_EQ(result.value.size(), getter.width);
    // The code comes from the parsed signature, not from the table, so the checks below cover the
    // path of the encoding string too.
    const auto number = Number::fromEncoded(result.signature.returnType.code(), result.value);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->typeCode(), getter.code);
    // Signedness decides the accessor: 0xfedcba9876543210 has its top bit set and would read as a
    // negative number if it were kept as signed.
    if (getter.isUnsigned) {
      EXPECT_EQ(number->kind(), Number::Kind::Unsigned);
      EXPECT_EQ(number->uint64Value(), getter.unsignedValue);
    } else {
      EXPECT_EQ(number->kind(), Number::Kind::Signed);
      EXPECT_EQ(number->int64Value(), getter.signedValue);
    }
  }

  // The B getter stays out of the table because its result is checked with isBoolean and boolValue
  // instead of an integer kind.
  const runtime::InvocationResult flag = runtime::invokeWithoutArguments(model.get(), runtime::sel("flag"));
  ASSERT_EQ(flag.value.size(), 1u);
  const auto boolean = Number::fromEncoded('B', flag.value);
  ASSERT_NE(boolean, nullptr);
  EXPECT_TRUE(boolean->isBoolean());
  EXPECT_TRUE(boolean->boolValue());
}

}  // namespace
}  // namespace orn::foundation
