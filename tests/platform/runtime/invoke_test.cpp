/*
 * Checks calling a method whose return type is known only from its type string.
 * invokeWithoutArguments gives back the raw result bytes with the parsed signature, and read turns
 * the bytes into a C++ value. The getters cover struct, scalar, object and void returns, since
 * calling conventions deliver these in different places.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/runtime/runtime.h"
#include "test_classes.h"

namespace orn::runtime {
namespace {

using testing::instanceOf;
using testing::makeClass;

// 32 bytes: returned through memory under the x86-64 System V convention, but in four
// floating-point registers on arm64.
struct Rect {
  double x, y, width, height;
};
struct Size {
  double width, height;
};
// An integer beside a double: System V splits the pair between a general and a floating-point
// register, while arm64 uses two general registers.
struct Mixed {
  std::int64_t count;
  double ratio;
};
// The two 4-byte fields share one 8-byte general register, so the float does not come back in a
// floating-point one.
struct Small {
  std::int32_t a;
  float b;
};

Rect frame(Object*, SEL) { return {1, 2, 3, 4}; }
Size size(Object*, SEL) { return {5, 6}; }
Mixed mixed(Object*, SEL) { return {-7, 0.5}; }
Small small(Object*, SEL) { return {9, 1.5f}; }
bool yes(Object*, SEL) { return true; }
double ratio(Object*, SEL) { return 0.25; }
Object* selfObject(Object* self, SEL) { return self; }
void nothing(Object*, SEL) {}
int throwsRuntime(Object*, SEL) { throw Exception(kInternalInconsistencyException, "host fault"); }
int throwsOther(Object*, SEL) { throw std::runtime_error("not the runtime's"); }
int takesArgument(Object*, SEL, int value) { return value; }

template <class T>
T read(const InvocationResult& result) {
  T value{};
  // The bytes carry no C++ type, so the width is the one check that T fits the method called.
  EXPECT_EQ(result.value.size(), sizeof(T));
  std::memcpy(&value, result.value.data(), sizeof(T));
  return value;
}

class Invocation : public ::testing::Test {
 protected:
  void SetUp() override {
    cls_ = makeClass("Getters");
    // The nested encoding flattens to four doubles, the same layout as the flat struct returned
    // here.
    cls_->addMethod("frame", &frame, "{CGRect={CGPoint=dd}{CGSize=dd}}16@0:8");
    cls_->addMethod("size", &size, "{CGSize=dd}16@0:8");
    cls_->addMethod("mixed", &mixed, "{Mixed=qd}16@0:8");
    cls_->addMethod("small", &small, "{Small=if}16@0:8");
    cls_->addMethod("isActive", &yes, "B16@0:8");
    cls_->addMethod("ratio", &ratio, "d16@0:8");
    cls_->addMethod("delegate", &selfObject, "@16@0:8");
    cls_->addMethod("reset", &nothing, "v16@0:8");
    cls_->addMethod("faulty", &throwsRuntime, "i16@0:8");
    cls_->addMethod("foreign", &throwsOther, "i16@0:8");
    // The int argument sits at offset 16 and takes 4 bytes, hence the total of 20.
    cls_->addMethod("value:", &takesArgument, "i20@0:8i16");
    object_ = instanceOf(cls_);
  }
  Class* cls_ = nullptr;
  Id object_;
};

TEST_F(Invocation, CopiesEachReturnShapeIntoABufferOfItsWidth) {
  Rect rect = read<Rect>(invokeWithoutArguments(object_.get(), sel("frame")));
  EXPECT_EQ(rect.width, 3);
  EXPECT_EQ(rect.height, 4);
  Size sz = read<Size>(invokeWithoutArguments(object_.get(), sel("size")));
  EXPECT_EQ(sz.height, 6);
  Mixed mx = read<Mixed>(invokeWithoutArguments(object_.get(), sel("mixed")));
  EXPECT_EQ(mx.count, -7);
  EXPECT_EQ(mx.ratio, 0.5);
  Small sm = read<Small>(invokeWithoutArguments(object_.get(), sel("small")));
  EXPECT_EQ(sm.a, 9);
  EXPECT_EQ(sm.b, 1.5f);
  EXPECT_TRUE(read<bool>(invokeWithoutArguments(object_.get(), sel("isActive"))));
  EXPECT_EQ(read<double>(invokeWithoutArguments(object_.get(), sel("ratio"))), 0.25);
  EXPECT_EQ(read<Object*>(invokeWithoutArguments(object_.get(), sel("delegate"))), object_.get());
  // A void method leaves no bytes to read, so its result is recognised by the empty buffer and the
  // kind in the signature.
  auto voidResult = invokeWithoutArguments(object_.get(), sel("reset"));
  EXPECT_TRUE(voidResult.value.empty());
  EXPECT_EQ(voidResult.signature.returnType.kind, TypeKind::Void);
}

TEST_F(Invocation, RefusesWhatCannotBeCalledWithoutArguments) {
  EXPECT_THROW(invokeWithoutArguments(object_.get(), sel("value:")), Exception);
  EXPECT_THROW(invokeWithoutArguments(object_.get(), sel("absent")), Exception);
  // Unlike send, which answers zero for a null receiver, this call throws, as it does for a method
  // with an argument and for an unknown selector.
  EXPECT_THROW(invokeWithoutArguments(nullptr, sel("frame")), Exception);
}

TEST_F(Invocation, RuntimeExceptionsAndForeignExceptionsBothPassThrough) {
  EXPECT_THROW(invokeWithoutArguments(object_.get(), sel("faulty")), Exception);
  EXPECT_THROW(invokeWithoutArguments(object_.get(), sel("foreign")), std::runtime_error);
}

}  // namespace
}  // namespace orn::runtime
