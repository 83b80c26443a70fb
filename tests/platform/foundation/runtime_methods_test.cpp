/*
 * Drives the value classes by sending selectors through the runtime instead of calling their C++
 * methods. The template argument of send spells the return type and the arguments after receiver
 * and selector, and has to agree with the implementation it reaches. The first test walks the
 * method tables and holds names and type encodings together; the later ones check results and
 * errors. Raw Object pointers that come back are read through valueAs or textOf.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/foundation.h"
#include "test_values.h"
#include "platform/runtime/runtime.h"

namespace orn::foundation {
namespace {

using runtime::Id;
using runtime::make;
using testing::text;
using testing::textOf;
using testing::typeCodeOf;
using runtime::Object;
using runtime::send;
using runtime::sel;

std::size_t colonsIn(std::string_view selector) {
  return static_cast<std::size_t>(std::count(selector.begin(), selector.end(), ':'));
}

TEST(FoundationClasses, AreRegisteredByNameUnderNSObjectWithParsableSignatures) {
  const std::vector<std::pair<const char*, runtime::Class*>> classes = {
      {"NSString", stringClass()}, {"NSNumber", numberClass()}, {"NSArray", arrayClass()},
      {"NSDictionary", dictionaryClass()}, {"NSNull", nullClass()}, {"NSData", dataClass()}};
  for (const auto& [name, cls] : classes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(runtime::lookUpClass(name), cls);
    EXPECT_EQ(cls->superclass(), runtime::rootClass());
    EXPECT_EQ(cls->imagePath(), runtime::platformImagePath());
    std::vector<runtime::Method*> methods = cls->methods();
    // Class methods such as null on NSNull live on the metaclass, so its table is added to be
    // checked along with the instance methods.
    for (runtime::Method* method : cls->metaclass()->methods()) methods.push_back(method);
    ASSERT_GE(methods.size(), 3u);
    for (const runtime::Method* method : methods) {
      const auto signature = runtime::parseMethodSignature(method->types());
      ASSERT_TRUE(signature.has_value()) << method->selector()->name() << " " << method->types();
      // An implementation takes the receiver and the selector first, so isEqual: with its one
      // colon must declare 2 + 1 = 3 arguments.
      EXPECT_EQ(signature->numberOfArguments(), 2 + colonsIn(method->selector()->name()))
          << method->selector()->name();
    }
  }
  EXPECT_EQ(runtime::className(text("x").get()), "NSString");
}

TEST(FoundationSends, ReachStringsAndTheirCuts) {
  // Opened before the sends, since results such as cut are raw pointers that nothing in the test
  // owns.
  runtime::AutoreleaseScope scope;
  Id emoji = text("a\xF0\x9F\x98\x80" "b");
  // The letters take one UTF-16 unit each and the emoji takes two, which makes 4.
  EXPECT_EQ((send<std::uint64_t()>(emoji.get(), sel("length"))), 4u);
  EXPECT_STREQ((send<const char*()>(emoji.get(), sel("UTF8String"))), "a\xF0\x9F\x98\x80" "b");

  // Index 2 falls between the two units of the emoji, so the cut moves back to 1 and leaves a
  // instead of half a character. Index 5 is past the length of 4 and throws.
  Object* cut = send<Object*(std::uint64_t)>(emoji.get(), sel("substringToIndex:"), std::uint64_t{2});
  ASSERT_NE(valueAs<String>(cut), nullptr);
  EXPECT_EQ(textOf(cut), "a");
  EXPECT_THROW((send<Object*(std::uint64_t)>(emoji.get(), sel("substringToIndex:"), std::uint64_t{5})),
               runtime::Exception);

  EXPECT_TRUE((send<bool(Object*)>(emoji.get(), sel("isEqualToString:"), text("a\xF0\x9F\x98\x80" "b").get())));
  EXPECT_FALSE((send<bool(Object*)>(emoji.get(), sel("isEqualToString:"), Number::of(1).get())));

  // Sigma has two lowercase forms: the one that ends the word becomes CF 82 and the first one CF
  // 83, so lowercasing must look at the neighbours and not map single characters.
  Object* lower = send<Object*()>(text("\xCE\xA3\xCE\x91\xCE\xA3 A").get(), sel("lowercaseString"));
  EXPECT_EQ(textOf(lower), "\xCF\x83\xCE\xB1\xCF\x82 a");
}

TEST(FoundationSends, ReachNumbersWithTheirTypeCodes) {
  Id flag = Number::boolean(true);
  Id big = Number::of(std::numeric_limits<unsigned long long>::max());
  EXPECT_TRUE((send<bool()>(flag.get(), sel("boolValue"))));
  EXPECT_STREQ((send<const char*()>(flag.get(), sel("objCType"))), "B");
  EXPECT_STREQ((send<const char*()>(big.get(), sel("objCType"))), "Q");
  EXPECT_EQ((send<unsigned long long()>(big.get(), sel("unsignedLongLongValue"))),
            std::numeric_limits<unsigned long long>::max());
  EXPECT_EQ((send<long long()>(Number::of(-42).get(), sel("longLongValue"))), -42);
  EXPECT_EQ((send<double()>(Number::of(2.5f).get(), sel("doubleValue"))), 2.5);
  // The dynamic getter call that the probe's guarded reader makes.
  const auto result = runtime::invokeWithoutArguments(flag.get(), sel("boolValue"));
  EXPECT_EQ(result.signature.returnType.code(), 'B');
  ASSERT_EQ(result.value.size(), sizeof(bool));
  EXPECT_TRUE(Number::fromEncoded('B', result.value)->isBoolean());
}

TEST(FoundationSends, ReachCollectionsNullAndData) {
  runtime::AutoreleaseScope scope;
  Id array = make<Array>(std::vector<Id>{text("first"), Null::shared()});
  EXPECT_EQ((send<std::uint64_t()>(array.get(), sel("count"))), 2u);
  EXPECT_EQ((send<Object*(std::uint64_t)>(array.get(), sel("objectAtIndex:"), std::uint64_t{1})),
            Null::shared().get());
  // Caught by hand because EXPECT_THROW checks the type but not the exception's name; FAIL covers
  // the case where nothing is thrown.
  try {
    send<Object*(std::uint64_t)>(array.get(), sel("objectAtIndex:"), std::uint64_t{2});
    FAIL() << "expected the range exception";
  } catch (const runtime::Exception& error) {
    EXPECT_EQ(error.name(), runtime::kRangeException);
  }

  Id dictionary = make<Dictionary>(std::vector<Dictionary::Entry>{{text("b"), Number::of(2)}, {text("a"), array}});
  EXPECT_EQ((send<std::uint64_t()>(dictionary.get(), sel("count"))), 2u);
  EXPECT_EQ((send<Object*(Object*)>(dictionary.get(), sel("objectForKey:"), text("a").get())), array.get());
  EXPECT_EQ((send<Object*(Object*)>(dictionary.get(), sel("objectForKey:"), text("c").get())), nullptr);
  auto* keys = valueAs<Array>(send<Object*()>(dictionary.get(), sel("allKeys")));
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->count(), 2u);
  // allKeys keeps insertion order, so b, which was given first, comes before a.
  EXPECT_EQ(textOf(keys->at(0).get()), "b");

  // The receiver here is the class object itself, which finds null through its metaclass.
  EXPECT_EQ((send<Object*()>(nullClass(), sel("null"))), Null::shared().get());

  Id data = make<Data>(std::string_view("\x01\x02\x03"));
  EXPECT_EQ((send<std::uint64_t()>(data.get(), sel("length"))), 3u);
  const void* bytes = send<const void*()>(data.get(), sel("bytes"));
  EXPECT_EQ(std::memcmp(bytes, "\x01\x02\x03", 3), 0);
}

TEST(FoundationSends, EqualityAndHashAnswerThroughTheRuntime) {
  Id one = Number::of(1);
  EXPECT_TRUE((send<bool(Object*)>(one.get(), sel("isEqual:"), Number::of(1.0).get())));
  EXPECT_FALSE((send<bool(Object*)>(one.get(), sel("isEqual:"), Number::boolean(true).get())));
  EXPECT_EQ((send<std::uint64_t()>(text("k").get(), sel("hash"))), hashOf(text("k").get()));
}

TEST(FoundationSends, ASubclassInstanceThatHoldsNoValueGetsTheRuntimeException) {
  runtime::Class* subclass = runtime::registerClass("FoundationTestFakeString", stringClass(), "/test/Test");
  ASSERT_NE(subclass, nullptr);
  Id fake = make<Object>(subclass);
  // The instance belongs to a subclass of NSString but was made as a plain Object, so there is no
  // C++ String behind it. length throws instead of reading a value that is not there, and isEqual:
  // just answers false.
  EXPECT_THROW((send<std::uint64_t()>(fake.get(), sel("length"))), runtime::Exception);
  EXPECT_FALSE((send<bool(Object*)>(fake.get(), sel("isEqual:"), text("").get())));
}

}  // namespace
}  // namespace orn::foundation
