/*
 * Exercises the array, dictionary, byte-buffer and equality code and pins its rules by observable
 * results. Dictionary order is read back through entries() as plain strings, while lookups go
 * through key equality, so these cases depend on the same value rules as isEqual and hashOf.
 * Refused input is expected as runtime::Exception and a missing key as a null pointer. A
 * collection that holds itself must be emptied by hand before its test ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/foundation.h"
#include "test_values.h"
#include "platform/runtime/exception.h"

namespace orn::foundation {
namespace {

using runtime::Id;
using runtime::make;
using testing::text;
using testing::textOf;
using testing::typeCodeOf;

// Copies the keys in the order entries() yields them, so one literal vector can state the whole
// order.
std::vector<std::string> keyTexts(const Dictionary& dictionary) {
  std::vector<std::string> keys;
  for (const auto& entry : dictionary.entries()) keys.push_back(textOf(entry.first.get()));
  return keys;
}

TEST(Array, RefusesNullElements) {
  EXPECT_THROW(make<Array>(std::vector<Id>{text("a"), nullptr}), runtime::Exception);
  auto array = make<Array>(std::vector<Id>{text("a"), Null::shared()});
  EXPECT_THROW(array->add(nullptr), runtime::Exception);
  // The refused add leaves the count at 2, so the null check has to come before the element is
  // stored; index 2 is then one past the end.
  EXPECT_EQ(array->count(), 2u);
  EXPECT_THROW(array->at(2), runtime::Exception);
  EXPECT_EQ(array->at(1).get(), Null::shared().get());
}

TEST(Dictionary, KeepsInsertionOrderAndReplacesInPlace) {
  auto dictionary = make<Dictionary>();
  for (const char* key : {"zeta", "alpha", "mid", "beta"}) dictionary->set(text(key), Number::of(1));
  EXPECT_EQ(keyTexts(*dictionary), (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));

  dictionary->set(text("alpha"), text("replaced"));  // another String object, an equal key
  EXPECT_EQ(keyTexts(*dictionary), (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
  EXPECT_EQ(textOf(dictionary->objectForKey("alpha")), "replaced");

  EXPECT_TRUE(dictionary->remove(text("zeta").get()));
  EXPECT_FALSE(dictionary->remove(text("zeta").get()));
  EXPECT_EQ(keyTexts(*dictionary), (std::vector<std::string>{"alpha", "mid", "beta"}));
  // Removing zeta at position 0 shifts beta from 3 to 2, so a stored position that was not updated
  // would make this lookup miss.
  EXPECT_NE(dictionary->objectForKey("beta"), nullptr) << "positions stay right after a removal";
  dictionary->set(text("zeta"), Number::of(2));
  EXPECT_EQ(keyTexts(*dictionary), (std::vector<std::string>{"alpha", "mid", "beta", "zeta"}));

  // With a repeated key the first occurrence fixes the place and the last one the value: a stays
  // ahead of b and holds 3.
  auto repeated = make<Dictionary>(std::vector<Dictionary::Entry>{
      {text("a"), Number::of(1)}, {text("b"), Number::of(2)}, {text("a"), Number::of(3)}});
  EXPECT_EQ(keyTexts(*repeated), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(typeCodeOf(repeated->objectForKey("a")), 'i');
  EXPECT_TRUE(isEqual(repeated->objectForKey("a"), Number::of(3).get()));
}

TEST(Dictionary, FindsKeysByValueAndRefusesNull) {
  auto dictionary = make<Dictionary>(std::vector<Dictionary::Entry>{
      {Number::of(1), text("int one")},
      {Number::boolean(true), text("true")},
      {text("1"), text("string one")},
  });
  EXPECT_EQ(dictionary->count(), 3u) << "1, true and \"1\" are three different keys";
  // 1, 1.0 and 1ULL find the same entry because numbers match by value, while the boolean keeps
  // its own.
  EXPECT_EQ(textOf(dictionary->objectForKey(Number::of(1.0).get())), "int one");
  EXPECT_EQ(textOf(dictionary->objectForKey(Number::of(1ULL).get())), "int one");
  EXPECT_EQ(textOf(dictionary->objectForKey(Number::boolean(true).get())), "true");
  EXPECT_EQ(textOf(dictionary->objectForKey("1")), "string one");
  EXPECT_EQ(dictionary->objectForKey(Number::of(2).get()), nullptr);
  EXPECT_EQ(dictionary->objectForKey(nullptr), nullptr);
  EXPECT_THROW(dictionary->set(nullptr, text("x")), runtime::Exception);
  EXPECT_THROW(dictionary->set(text("x"), nullptr), runtime::Exception);
}

TEST(Equality, ComparesValuesDeeplyAndDictionariesInAnyOrder) {
  auto left = make<Dictionary>(std::vector<Dictionary::Entry>{
      {text("list"), make<Array>(std::vector<Id>{Number::of(1), text("x"), Null::shared()})},
      {text("data"), make<Data>(std::string_view("\x01\x02"))},
  });
  auto right = make<Dictionary>(std::vector<Dictionary::Entry>{
      {text("data"), make<Data>(std::string_view("\x01\x02"))},
      {text("list"), make<Array>(std::vector<Id>{Number::of(1.0), text("x"), Null::shared()})},
  });
  // The sides differ in entry order and in 1 against 1.0, yet their hashes must agree, so the hash
  // may depend on neither entry order nor a number's type code.
  EXPECT_TRUE(isEqual(left.get(), right.get()));
  EXPECT_EQ(hashOf(left.get()), hashOf(right.get()));

  right->set(text("data"), make<Data>(std::string_view("\x01\x03")));
  EXPECT_FALSE(isEqual(left.get(), right.get()));
  EXPECT_FALSE(isEqual(make<Array>(std::vector<Id>{text("a"), text("b")}).get(),
                       make<Array>(std::vector<Id>{text("b"), text("a")}).get()))
      << "arrays are ordered";

  // Plain runtime objects have no value to compare, so two instances of the same class are unequal
  // and an object equals itself.
  auto host = make<runtime::Object>(runtime::rootClass());
  EXPECT_TRUE(isEqual(host.get(), host.get()));
  EXPECT_FALSE(isEqual(host.get(), make<runtime::Object>(runtime::rootClass()).get()));
  EXPECT_FALSE(isEqual(text("").get(), nullptr));
}

TEST(Equality, SelfContainingCollectionsCompareWithoutExhaustingTheStack) {
  auto first = make<Dictionary>();
  auto second = make<Dictionary>();
  first->set(text("self"), first);
  second->set(text("self"), second);
  // Identical pointers have to be settled before descending, since a walk into self would end
  // undecided and give false.
  EXPECT_TRUE(isEqual(first.get(), first.get()));
  EXPECT_FALSE(isEqual(first.get(), second.get())) << "undecided within the depth bound: unequal";
  first->remove(text("self").get());  // break the cycles so that both are released
  second->remove(text("self").get());
}

TEST(MutableData, GrowsByAppendingAndStaysAData) {
  auto data = make<MutableData>();
  EXPECT_EQ(runtime::className(data.get()), "NSMutableData");
  EXPECT_TRUE(runtime::isKindOfClass(data.get(), dataClass()));
  ASSERT_NE(valueAs<Data>(data.get()), nullptr);

  const std::byte start[] = {std::byte{1}, std::byte{2}, std::byte{3}};
  data->append(start);
  data->append(std::byte{4});
  // The argument views the buffer that is growing, so append must keep the source readable while
  // it reallocates. Six doublings take 4 bytes to 4 << 6 = 256.
  for (int round = 0; round < 6; ++round) data->append(data->bytes());  // its own bytes, across reallocations
  ASSERT_EQ(data->length(), 4u << 6);
  for (std::size_t index = 0; index < data->length(); ++index) {
    ASSERT_EQ(std::to_integer<int>(data->bytes()[index]), static_cast<int>(index % 4) + 1) << index;
  }
  EXPECT_TRUE(isEqual(data.get(), make<Data>(data->bytes()).get()));
}

}  // namespace
}  // namespace orn::foundation
