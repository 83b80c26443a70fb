/*
 * Tests ClosureImplementation, which turns a C++ closure into a plain method implementation that
 * can be added to a class, used as a hook or called directly. The first tests cover hooks that
 * call what they replaced, and the passing of arguments and results. The others cover use from
 * several threads, the limited number of slots, empty callables, and when a closure is destroyed.
 * Ownership runs through all of them: release leaves an implementation installed for good, whereas
 * reset or destruction gives it up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"
#include "test_classes.h"

namespace orn::runtime {
namespace {

using testing::instanceOf;
using testing::makeClass;

// A hook whose replacement keeps the implementation it replaced in its own closure.
struct ClosureHook {
  // Shared because the closure needs a place to read the old implementation from before that
  // implementation is known. Both the hook and its closure keep it alive.
  std::shared_ptr<IMP> saved = std::make_shared<IMP>();
  ClosureImplementation replacement;
};

template <class Signature, class Closure>
ClosureHook hookWithClosure(Class* cls, SEL selector, Closure makeReplacement) {
  ClosureHook hook;
  // The closure is made first and receives a slot that is still empty; hookMessage fills the slot
  // as it installs the replacement. A replacement must therefore read the slot when it is called,
  // not when it is made.
  hook.replacement = ClosureImplementation::make<Signature>(makeReplacement(hook.saved));
  EXPECT_TRUE(hook.replacement);
  EXPECT_TRUE(hookMessage(cls, selector, hook.replacement.get(), hook.saved.get()));
  return hook;
}

int baseLevelValue(Object*, SEL) { return 1; }

// A method implementation has a fixed C signature with no room for context, so the class is passed
// through this global, which must be set before the method is called.
Class* superSendingClass = nullptr;
// A subclass's method that calls its superclass's version, as a super send does.
int superSendingValue(Object* self, SEL cmd) {
  // The lookup starts above the class that defines the method, not above the class of self. Going
  // by self would find this same method again when called on an instance of a further subclass.
  return callImp<int()>(superSendingClass->superclass()->lookup(cmd), self, cmd) + 100;
}

TEST(ClosureImplementation, ASubclassCallingItsSuperclassesReplacedMethodReachesEachLevelOnce) {
  Class* base = makeClass("ClosureBase");
  Class* derived = makeClass("ClosureDerived", base);
  superSendingClass = derived;
  base->addMethod("value", &baseLevelValue, "i16@0:8");
  derived->addMethod("value", &superSendingValue, "i16@0:8");

  std::vector<std::string> trace;
  // Three layers: the outer one fixes the level and amount, the middle one takes the slot from
  // hookWithClosure, and the inner one is the replacement itself.
  auto adding = [&trace](std::string level, int amount) {
    return [&trace, level, amount](std::shared_ptr<IMP> saved) {
      return [&trace, level, amount, saved](Object* self, SEL cmd) {
        trace.push_back(level);
        return callImp<int()>(*saved, self, cmd) + amount;
      };
    };
  };
  ClosureHook baseHook = hookWithClosure<int()>(base, sel("value"), adding("base", 10));
  ClosureHook derivedHook = hookWithClosure<int()>(derived, sel("value"), adding("derived", 1000));
  EXPECT_EQ(*baseHook.saved, imp(&baseLevelValue));
  EXPECT_EQ(*derivedHook.saved, imp(&superSendingValue));

  // The call goes through the derived hook, the derived method, the base hook and the base method;
  // on the way back 1 + 10 + 100 + 1000 gives 1111. A level entered twice would change both the
  // sum and the trace.
  EXPECT_EQ(send<int()>(instanceOf(derived).get(), sel("value")), 1111);
  EXPECT_EQ(trace, (std::vector<std::string>{"derived", "base"}));
  trace.clear();
  EXPECT_EQ(send<int()>(instanceOf(base).get(), sel("value")), 11);
  EXPECT_EQ(trace, (std::vector<std::string>{"base"}));
  // Without this the destructor would give up an implementation that the class still points to.
  baseHook.replacement.release();  // installed hooks stay for the life of the process
  derivedHook.replacement.release();
}

struct FrameRect {
  double x, y, width, height;
};

TEST(ClosureImplementation, IsCalledWithTheMethodsCSignatureThroughSendAndCallImp) {
  Class* cls = makeClass("ClosureSignature");
  Id receiver = instanceOf(cls);
  Id argument = instanceOf(cls);
  struct Seen {
    Object* self = nullptr;
    SEL cmd = nullptr;
    long long number = 0;
    Object* object = nullptr;
    float real = 0;
  } seen;
  // Integer, pointer and floating-point arguments are mixed, since calling conventions commonly
  // pass them in different registers and a forwarding error could affect just one kind.
  auto scaled = ClosureImplementation::make<double(long long, Object*, float)>(
      [&seen](Object* self, SEL cmd, long long number, Object* object, float real) {
        seen = {self, cmd, number, object, real};
        return static_cast<double>(number) * real;
      });
  // Four doubles take 32 bytes, which on x86-64 with the System V convention are returned through
  // a hidden pointer argument, so the result path differs from that of a scalar.
  auto frame = ClosureImplementation::make<FrameRect(double)>([](Object*, SEL, double side) {
    return FrameRect{1, 2, side, side * 2};
  });
  ASSERT_TRUE(scaled && frame);
  ASSERT_TRUE(cls->addMethod(sel("scale:object:by:"), scaled.get(), "d36@0:8q16@24f32"));
  ASSERT_TRUE(cls->addMethod(sel("frameWithSide:"), frame.get(), "{FrameRect=dddd}24@0:8d16"));

  // The number needs more than 32 bits, so a truncated argument would show. Half of -2^40 is
  // -2^39, which a double holds exactly, so plain equality works.
  EXPECT_EQ((send<double(long long, Object*, float)>(receiver.get(), sel("scale:object:by:"), -(1LL << 40),
                                                     argument.get(), 0.5f)),
            -static_cast<double>(1LL << 39));
  EXPECT_EQ(seen.self, receiver.get());
  EXPECT_EQ(seen.cmd, sel("scale:object:by:"));
  EXPECT_EQ(seen.object, argument.get());
  EXPECT_EQ(seen.real, 0.5f);
  const FrameRect rect = callImp<FrameRect(double)>(frame.get(), receiver.get(), sel("frameWithSide:"), 3.0);
  EXPECT_EQ(rect.width, 3.0);
  EXPECT_EQ(rect.height, 6.0);
  scaled.release();  // the class keeps its methods
  frame.release();
}

TEST(ClosureImplementation, FourThreadsCallWhileOthersAreMadeAndReleased) {
  Class* cls = makeClass("ClosureThreads");
  std::atomic<long long> originals{0};
  auto original = ClosureImplementation::make<void(long long)>(
      [&originals](Object*, SEL, long long amount) { originals.fetch_add(amount, std::memory_order_relaxed); });
  ASSERT_TRUE(cls->addMethod(sel("add:"), original.get(), "v24@0:8q16"));
  std::atomic<long long> observed{0};
  ClosureHook hook = hookWithClosure<void(long long)>(cls, sel("add:"), [&observed](std::shared_ptr<IMP> saved) {
    return [&observed, saved](Object* self, SEL cmd, long long amount) {
      observed.fetch_add(1, std::memory_order_relaxed);
      callImp<void(long long)>(*saved, self, cmd, amount);
    };
  });
  Id object = instanceOf(cls);

  constexpr int kThreads = 4;
  constexpr long long kCallsPerThread = 20'000;
  // Holds the callers back until all are started, so that their calls overlap with the making and
  // releasing below.
  std::atomic<bool> go{false};
  std::vector<std::thread> callers;
  for (int thread = 0; thread < kThreads; ++thread) {
    callers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (long long call = 0; call < kCallsPerThread; ++call) send<void(long long)>(object.get(), sel("add:"), 2LL);
    });
  }
  go = true;
  long long churned = 0;
  // Each round makes an implementation, calls it and destroys it at the end of the loop body.
  // Returning the round number shows that a reused slot runs its new closure and not an earlier
  // one.
  for (int round = 0; round < 2'000; ++round) {
    auto other = ClosureImplementation::make<int()>([round](Object*, SEL) { return round; });
    ASSERT_TRUE(other);
    churned += callImp<int()>(other.get(), object.get(), sel("other")) == round ? 1 : 0;
  }
  // Joining makes the final counts visible here, so relaxed increments are enough in the closures.
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(churned, 2'000);
  // 4 threads with 20000 calls each make 80000 passes through the hook, and with 2 added per call
  // the original reaches 160000. A lost or doubled call breaks one of the sums.
  EXPECT_EQ(observed.load(), kThreads * kCallsPerThread);
  EXPECT_EQ(originals.load(), 2 * kThreads * kCallsPerThread);
  original.release();
  hook.replacement.release();
}

TEST(ClosureImplementation, ExhaustedSlotsGiveAnEmptyImplementationUntilOneIsReleased) {
  std::vector<ClosureImplementation> live;
  // Runs one time more than the maximum, so an empty result must turn up by then. It may come
  // earlier, because implementations released by other tests in the process keep their slots.
  for (std::size_t made = 0; made <= kMaximumClosureImplementations; ++made) {
    auto implementation = ClosureImplementation::make<int()>([](Object*, SEL) { return 7; });
    if (!implementation) {
      EXPECT_EQ(implementation.get(), nullptr);
      break;
    }
    live.push_back(std::move(implementation));
  }
  ASSERT_FALSE(live.empty());
  ASSERT_LE(live.size(), kMaximumClosureImplementations);
  EXPECT_FALSE(ClosureImplementation::make<int()>([](Object*, SEL) { return 8; }));

  // Destroying one handle frees its slot for the next.
  live.pop_back();
  auto again = ClosureImplementation::make<int()>([](Object*, SEL) { return 9; });
  ASSERT_TRUE(again);
  EXPECT_EQ(callImp<int()>(again.get(), nullptr, sel("value")), 9);
  // Reusing a slot must leave the closures in the others untouched.
  EXPECT_EQ(callImp<int()>(live.front().get(), nullptr, sel("value")), 7);
}

TEST(ClosureImplementation, NothingToCallGivesAnEmptyImplementation) {
  // A typed null pointer: it has the right signature, so make accepts it at compile time and has
  // to notice at run time that there is nothing to call.
  int (*const none)(Object*, SEL) = nullptr;
  EXPECT_FALSE(ClosureImplementation::make<int()>(none));
  EXPECT_FALSE(ClosureImplementation::make<int()>(std::function<int(Object*, SEL)>()));
  const auto function = ClosureImplementation::make<int()>(&baseLevelValue);
  ASSERT_TRUE(function);
  EXPECT_EQ(callImp<int()>(function.get(), nullptr, sel("value")), 1);
}

// Each part gives the closure the last strong reference to a value and watches it through a weak
// pointer, so expiry means the closure itself has been destroyed.
TEST(ClosureImplementation, ReleaseDestroysTheClosureAfterTheCallsRunningInIt) {
  // Released while idle: the closure goes at once, and a stale call raises the runtime's exception.
  auto sentinel = std::make_shared<int>(1);
  std::weak_ptr<int> watched = sentinel;
  auto idle = ClosureImplementation::make<int()>([sentinel](Object*, SEL) { return *sentinel; });
  sentinel.reset();
  // A bare pointer with no ownership; it stays callable after the reset below, but then raises an
  // exception.
  const IMP stale = idle.get();
  EXPECT_EQ(callImp<int()>(stale, nullptr, sel("value")), 1);
  idle.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_FALSE(idle);
  EXPECT_THROW(callImp<int()>(stale, nullptr, sel("value")), Exception);

  // Released by another thread while a call runs: the closure lives until that call returns.
  std::promise<void> entered;
  std::promise<void> proceed;
  auto captured = std::make_shared<int>(2);
  watched = captured;
  // The shared future lets the closure be copied and waited on through a const call, which a plain
  // future held by value would not allow for copying.
  auto busy =
      ClosureImplementation::make<int()>([captured, &entered, waitFor = proceed.get_future().share()](Object*, SEL) {
        entered.set_value();
        waitFor.wait();
        return *captured;
      });
  captured.reset();
  std::future<int> result =
      std::async(std::launch::async, [call = busy.get()] { return callImp<int()>(call, nullptr, sel("value")); });
  // Makes sure the call is inside the closure before the handle is reset; otherwise the call might
  // start too late and raise.
  entered.get_future().wait();
  // Must return without waiting for the running call, which cannot finish until proceed is set two
  // lines further on.
  busy.reset();
  EXPECT_FALSE(watched.expired());
  proceed.set_value();
  EXPECT_EQ(result.get(), 2);
  // The returning call destroys the closure before its result becomes available, so no further
  // wait is needed.
  EXPECT_TRUE(watched.expired());

  // Released by its own closure: the captures stay valid until it returns.
  std::optional<ClosureImplementation> selfReleasing;
  auto owned = std::make_shared<int>(3);
  watched = owned;
  selfReleasing = ClosureImplementation::make<int()>([owned, &selfReleasing](Object*, SEL) {
    // Gives up the handle from inside its own call. The captured value is read after this, so
    // destruction has to wait until the closure has returned.
    selfReleasing->reset();
    return *owned;
  });
  owned.reset();
  EXPECT_EQ(callImp<int()>(selfReleasing->get(), nullptr, sel("value")), 3);
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace orn::runtime
