/*
 * Checks message sending and the class registry through classes built at run time. Each test
 * registers its own uniquely named classes, attaches plain functions as methods with a type
 * string, then sends selectors and compares the answers. The function type given to send has to
 * match the attached function, because the call is made through it.
 */
#include <gtest/gtest.h>

#include "platform/runtime/runtime.h"
#include "test_classes.h"

namespace orn::runtime {
namespace {

using testing::instanceOf;
using testing::makeClass;

int baseValue(Object*, SEL) { return 1; }
int derivedValue(Object*, SEL) { return 2; }
long long addArguments(Object*, SEL, long long a, long long b) { return a + b; }
Object* identity(Object*, SEL, Object* argument) { return argument; }
bool classAnswer(Object*, SEL) { return true; }

TEST(MessageSend, WalksTheSuperclassChainAndPrefersTheNearestDefinition) {
  Class* base = makeClass("Base");
  Class* middle = makeClass("Middle", base);
  Class* leaf = makeClass("Leaf", middle);
  // Only the root of the three-level chain defines the method, so a send to a leaf instance has to
  // climb two superclasses to reach it.
  ASSERT_TRUE(base->addMethod("value", &baseValue, "i16@0:8"));
  Id object = instanceOf(leaf);
  EXPECT_EQ((send<int()>(object.get(), sel("value"))), 1);

  // The selector was already sent to this object, so a lookup result remembered from that send
  // must not survive the new definition: the next answer has to be 2, not 1.
  ASSERT_TRUE(middle->addMethod("value", &derivedValue, "i16@0:8"));
  EXPECT_EQ((send<int()>(object.get(), sel("value"))), 2);
  EXPECT_EQ((send<int()>(instanceOf(base).get(), sel("value"))), 1);
  EXPECT_FALSE(middle->addMethod("value", &baseValue, "i16@0:8")) << "a class defines a selector once";
}

TEST(MessageSend, PassesArgumentsAndReturnsResults) {
  Class* cls = makeClass("Arguments");
  // Four 8-byte arguments, with receiver and selector counted, sit at offsets 0, 8, 16 and 24,
  // which gives the total of 32.
  cls->addMethod("add:to:", &addArguments, "q32@0:8q16q24");
  cls->addMethod("identity:", &identity, "@24@0:8@16");
  Id object = instanceOf(cls);
  EXPECT_EQ((send<long long(long long, long long)>(object.get(), sel("add:to:"), 40, 2)), 42);
  EXPECT_EQ((send<Object*(Object*)>(object.get(), sel("identity:"), object.get())), object.get());
}

TEST(MessageSend, NilReceiverAnswersZeroAndUnknownSelectorThrowsTheRuntimeException) {
  EXPECT_EQ((send<int()>(nullptr, sel("value"))), 0);
  Id object = instanceOf(makeClass("Plain"));
  try {
    send<void()>(object.get(), sel("missingSelector"));
    // Reached only if the send returns normally. An exception of another type would miss the
    // handler below and fail the test too.
    FAIL() << "expected the runtime exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.name(), kInvalidArgumentException);
    EXPECT_NE(error.reason().find("missingSelector"), std::string::npos);
  }
}

TEST(MessageSend, ClassMethodsLiveOnTheMetaclass) {
  Class* cls = makeClass("WithClassMethod");
  ASSERT_TRUE(cls->metaclass()->addMethod("answer", &classAnswer, "B16@0:8"));
  EXPECT_TRUE((send<bool()>(cls, sel("answer"))));
  // Lookup for an instance starts at its class, not at the metaclass, so a class method stays
  // invisible to it.
  EXPECT_FALSE(respondsTo(instanceOf(cls).get(), sel("answer")));
  EXPECT_TRUE(cls->metaclass()->isMetaclass());
}

TEST(ClassRegistry, LooksUpByNameKeepsRegistrationOrderAndRefusesDuplicates) {
  Class* first = makeClass("Ordered");
  Class* second = makeClass("Ordered");
  EXPECT_EQ(lookUpClass(first->name()), first);
  EXPECT_EQ(lookUpClass("NoSuchClassAnywhere"), nullptr);
  // The name alone decides: a different image path does not make a second registration acceptable,
  // and the refusal is a null result.
  EXPECT_EQ(registerClass(first->name(), rootClass(), "/elsewhere"), nullptr);
  auto classes = classList();
  auto firstAt = std::find(classes.begin(), classes.end(), first);
  auto secondAt = std::find(classes.begin(), classes.end(), second);
  ASSERT_NE(firstAt, classes.end());
  EXPECT_LT(firstAt, secondAt);
  EXPECT_EQ(first->imagePath(), "/test/Test.app/Test");
  EXPECT_EQ(className(instanceOf(first).get()), first->name());
  EXPECT_EQ(className(nullptr), "nil");
}

TEST(ClassRegistry, KeepsDeclaredInstanceVariablesAndOwnMethodsInOrder) {
  Class* cls = registerClass(testing::uniqueName("Ivars"), rootClass(), "/x", {{"_layer", "@"}, {"_count", "Q"}});
  ASSERT_NE(cls, nullptr);
  ASSERT_EQ(cls->ivars().size(), 2u);
  EXPECT_EQ(cls->ivars()[1].name, "_count");
  // Added in reverse alphabetical order, so a list sorted by name would fail the checks below.
  cls->addMethod("b", &baseValue, "i16@0:8");
  cls->addMethod("a", &baseValue, "i16@0:8");
  auto methods = cls->methods();
  ASSERT_EQ(methods.size(), 2u);
  EXPECT_EQ(methods[0]->selector()->name(), "b");
  EXPECT_EQ(methods[1]->types(), "i16@0:8");
}

}  // namespace
}  // namespace orn::runtime
