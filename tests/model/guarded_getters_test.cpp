// Guarded getter reads: only parameterless getters of the expected return type are called, and a
// getter that raises yields nothing.

#include <gtest/gtest.h>

#include "model/guarded_getters.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

namespace orn::model::testing {
namespace {

using runtime::Object;
using runtime::SEL;

// Serves both "itself" and "badEncoding", so those two getters differ only in their encoding
// string, and an empty read of the second has to come from the encoding check.
Object* returnsSelf(Object* self, SEL) { return self; }
Object* returnsNull(Object*, SEL) { return nullptr; }
// Hands back the receiver, so a guard that let this call through would show up as a non-null
// result.
Object* takesArgument(Object* self, SEL, Object*) { return self; }
// 1.5 has an exact binary form, so the test can compare the double with plain equality.
double returnsNumber(Object*, SEL) { return 1.5; }
bool returnsTrue(Object*, SEL) { return true; }
unsigned returnsSeven(Object*, SEL) { return 7; }
Object* raises(Object*, SEL) { throw runtime::Exception(runtime::kInternalInconsistencyException, "host getter failed"); }
bool raisesBool(Object*, SEL) { throw runtime::Exception(runtime::kInternalInconsistencyException, "host getter failed"); }

// The static initializer runs once, so the tests share one class and its name is registered a
// single time. An encoding gives the return type first, then the argument size and each argument
// with its offset: "@16@0:8" is an object returned from receiver and selector alone, while
// "@24@0:8@16" has one more object at offset 16. The last entry opens a struct that it never
// closes.
runtime::Class* getterClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::registerClass("TestGetters", runtime::rootClass(), "/test/Test");
    registered->addMethod("itself", &returnsSelf, "@16@0:8");
    registered->addMethod("nothing", &returnsNull, "@16@0:8");
    registered->addMethod("withArgument:", &takesArgument, "@24@0:8@16");
    registered->addMethod("number", &returnsNumber, "d16@0:8");
    registered->addMethod("flag", &returnsTrue, "B16@0:8");
    registered->addMethod("count", &returnsSeven, "I16@0:8");
    registered->addMethod("raising", &raises, "@16@0:8");
    registered->addMethod("raisingFlag", &raisesBool, "B16@0:8");
    registered->addMethod("badEncoding", &returnsSelf, "@16@0:8{broken");
    return registered;
  }();
  return cls;
}

TEST(GuardedGetters, ObjectGettersAreCalledOnlyWithoutParameters) {
  const runtime::Id object = runtime::make<Object>(getterClass());
  EXPECT_EQ(readGuardedObject(object.get(), "itself"), object.get());
  EXPECT_EQ(readGuardedObjectResult(object.get(), "nothing"), std::optional<Object*>(nullptr)) << "a null result is a result";
  // Each name is refused for a reason of its own: an extra argument, a double result, an
  // exception, a malformed encoding, no such method. The plain read gives nullptr for all of them,
  // so only the optional tells a refusal from a getter that ran and returned null.
  for (const char* refused : {"withArgument:", "number", "raising", "badEncoding", "missing"}) {
    EXPECT_EQ(readGuardedObject(object.get(), refused), nullptr) << refused;
    EXPECT_FALSE(readGuardedObjectResult(object.get(), refused)) << refused;
  }
  EXPECT_EQ(readGuardedObject(nullptr, "itself"), nullptr);
}

TEST(GuardedGetters, ScalarGettersAreReadOnlyAsTheirOwnType) {
  const runtime::Id object = runtime::make<Object>(getterClass());
  EXPECT_EQ(readGuardedBool(object.get(), "flag"), true);
  EXPECT_EQ(readGuardedDouble(object.get(), "number"), 1.5);
  EXPECT_EQ(readGuardedUnsigned(object.get(), "count"), 7U) << "a 32-bit count";
  // The getters behind the mismatched reads return 1.5, true and a non-null object. A read that
  // converted the value instead of refusing it, such as 1.5 to true, would therefore fail these
  // checks.
  EXPECT_FALSE(readGuardedBool(object.get(), "number"));
  EXPECT_FALSE(readGuardedDouble(object.get(), "flag"));
  EXPECT_FALSE(readGuardedUnsigned(object.get(), "itself"));
  EXPECT_FALSE(readGuardedBool(object.get(), "raisingFlag")) << "the host's exception stays in the read";
  EXPECT_EQ(classNameOf(object.get()), "TestGetters");
  EXPECT_EQ(classNameOf(nullptr), "");
}

TEST(GuardedGetters, ElementsAreReadThroughObjectAtIndex) {
  const runtime::Id first = runtime::make<foundation::String>("a");
  const runtime::Id list = runtime::make<foundation::Array>(std::vector<runtime::Id>{first});
  EXPECT_EQ(readGuardedElement(list.get(), 0), first.get());
  EXPECT_EQ(readGuardedElement(list.get(), 5), nullptr) << "the range exception stays in the read";
  // The temporary object lives until the end of the full expression, so the raw pointer stays
  // valid during the read.
  EXPECT_EQ(readGuardedElement(runtime::make<Object>(getterClass()).get(), 0), nullptr) << "not an array";
  EXPECT_EQ(readGuardedElement(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace orn::model::testing
