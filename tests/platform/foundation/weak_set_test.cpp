// The weak set: members held weakly leave by themselves, in order, without duplicates.

#include <gtest/gtest.h>

#include "platform/foundation/weak_set.h"
#include "platform/runtime/runtime.h"

namespace orn::foundation {
namespace {

runtime::Id object() { return runtime::make<runtime::Object>(runtime::rootClass()); }

// Five additions leave three members, because the second addition of first and the null are both
// ignored. The survivors keep the order in which they were first added.
TEST(WeakSet, MembersLeaveWhenTheHostReleasesThem) {
  WeakSet set;
  runtime::Id first = object();
  runtime::Id second = object();
  const runtime::Id third = object();
  set.addObject(first.get());
  set.addObject(second.get());
  set.addObject(first.get());
  set.addObject(nullptr);
  set.addObject(third.get());
  EXPECT_EQ(set.count(), 3U);
  second.reset();
  EXPECT_EQ(set.count(), 2U);
  EXPECT_EQ(set.allObjects(), (std::vector<runtime::Id>{first, third}));
  // The raw address is noted while the object lives and afterwards serves just as a lookup key;
  // the test does not dereference it.
  const runtime::Object* gone = first.get();
  first.reset();
  EXPECT_FALSE(set.containsObject(gone));
  EXPECT_TRUE(set.containsObject(third.get()));
  set.removeAllObjects();
  EXPECT_EQ(set.count(), 0U);
}

TEST(WeakSet, TheSetDoesNotKeepAMemberAlive) {
  WeakSet set;
  runtime::Id member = object();
  // A separate weak reference shows that the object itself died, not merely that the set stopped
  // listing it.
  const runtime::WeakId watched = member;
  set.addObject(member.get());
  member.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(set.allObjects().empty());
}

}  // namespace
}  // namespace orn::foundation
