/*
 * Checks when runtime objects die: through strong and weak references, associated values and
 * autorelease scopes, and then how blocks are called. Objects report their own destruction through
 * a flag, so a test can tell the exact step that released them.
 */
#include <gtest/gtest.h>

#include "platform/runtime/runtime.h"
#include "test_classes.h"

namespace orn::runtime {
namespace {

using testing::makeClass;

// The flag is written from the destructor, so it must outlive the object; the tests declare it
// before the owning pointer.
class Tracked final : public Object {
 public:
  Tracked(Class* cls, bool* destroyed) : Object(cls), destroyed_(destroyed) {}
  ~Tracked() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(Lifetime, WeakReferenceClearsWhenTheLastStrongReferenceGoes) {
  Class* cls = makeClass("Weakly");
  bool destroyed = false;
  auto strong = make<Tracked>(cls, &destroyed);
  WeakId weak = strong->weak();
  Id second = retain(strong.get());
  // One of two strong references goes, so the weak one must still be live; it expires only with
  // the second.
  strong.reset();
  EXPECT_FALSE(weak.expired());
  second.reset();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(weak.lock(), nullptr);
}

TEST(Lifetime, AssociatedValueLivesAndDiesWithItsObjectOnly) {
  Class* cls = makeClass("Associating");
  // The address is the key and the value is irrelevant; static storage keeps that address fixed.
  static const char key = 0;
  bool ownerGone = false;
  bool valueGone = false;
  auto owner = make<Tracked>(cls, &ownerGone);
  {
    auto value = make<Tracked>(cls, &valueGone);
    owner->setAssociated(&key, value);
  }
  EXPECT_FALSE(valueGone) << "the owner keeps its associated value";
  EXPECT_NE(owner->associated(&key), nullptr);
  // Held weakly so that the test itself does not keep the value alive past its owner.
  WeakId valueWeak = owner->associated(&key);
  owner.reset();
  EXPECT_TRUE(ownerGone);
  EXPECT_TRUE(valueGone);
  EXPECT_TRUE(valueWeak.expired());
}

TEST(Lifetime, AssociatingNullRemovesAndReplacingReleasesTheOldValue) {
  Class* cls = makeClass("Replacing");
  static const char key = 0;
  bool firstGone = false;
  bool unused = false;
  auto owner = make<Tracked>(cls, &unused);
  owner->setAssociated(&key, make<Tracked>(cls, &firstGone));
  owner->setAssociated(&key, make<Object>(cls));
  EXPECT_TRUE(firstGone);
  owner->setAssociated(&key, nullptr);
  EXPECT_EQ(owner->associated(&key), nullptr);
}

TEST(Lifetime, AutoreleaseScopeKeepsFactoryResultsUntilItCloses) {
  Class* cls = makeClass("Pooled");
  bool destroyed = false;
  Object* raw = nullptr;
  {
    AutoreleaseScope scope;
    // The scope holds the ownership, so the raw pointer may be used only until the scope closes.
    raw = autorelease(make<Tracked>(cls, &destroyed));
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(className(raw), cls->name());
  }
  EXPECT_TRUE(destroyed);
}

TEST(Blocks, AreRuntimeObjectsCalledWithTheirOwnSignature) {
  int calls = 0;
  auto block = makeBlock<int(int)>([&calls](int value) {
    ++calls;
    return value * 2;
  });
  EXPECT_EQ(className(block.get()), "__NSMallocBlock__");
  EXPECT_TRUE(isKindOfClass(block.get(), lookUpClass("NSBlock")));
  EXPECT_EQ(callBlock<int(int)>(block.get(), 21), 42);
  EXPECT_EQ(calls, 1);
  // Asking with a signature other than the block's own yields null, and calling that way throws
  // instead of running the body.
  EXPECT_EQ(blockFunction<void()>(block.get()), nullptr);
  EXPECT_THROW(callBlock<void()>(block.get()), Exception);
  EXPECT_THROW(callBlock<void()>(nullptr), Exception);
}

}  // namespace
}  // namespace orn::runtime
