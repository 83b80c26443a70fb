/*
 * Checks replacing a method's implementation while keeping the previous one callable. hookMessage
 * installs a function and hands back the implementation it displaced, and the replacement calls on
 * through that saved pointer. Replacements are plain functions without captures, so the saved
 * pointers and recorded arguments live in globals. The last test stacks hooks while other threads
 * are sending.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"
#include "test_classes.h"

namespace orn::runtime {
namespace {

using testing::instanceOf;
using testing::makeClass;

int original(Object*, SEL) { return 10; }

IMP savedForInherited = nullptr;
// Relies on the hook having filled the saved pointer first; then 10 from the saved function
// becomes 11.
int replacementAddingOne(Object* self, SEL cmd) { return callImp<int()>(savedForInherited, self, cmd) + 1; }

TEST(HookMessage, OnAnInheritedMethodTheSuperclassKeepsItsBehaviour) {
  Class* base = makeClass("HookBase");
  Class* hooked = makeClass("HookDerived", base);
  Class* below = makeClass("HookBelow", hooked);
  base->addMethod("value", &original, "i16@0:8");

  // The hooked class has no method of its own here. The hook gives it one and saves the inherited
  // implementation, so the base still answers 10 while the hooked class and its subclass answer
  // 11.
  ASSERT_TRUE(hookMessage(hooked, sel("value"), imp(&replacementAddingOne), &savedForInherited));
  EXPECT_EQ(savedForInherited, imp(&original));
  EXPECT_EQ((send<int()>(instanceOf(base).get(), sel("value"))), 10);
  EXPECT_EQ((send<int()>(instanceOf(hooked).get(), sel("value"))), 11);
  EXPECT_EQ((send<int()>(instanceOf(below).get(), sel("value"))), 11);
  ASSERT_NE(hooked->ownMethod(sel("value")), nullptr);
  // The added method carries the type string of the inherited one, since hookMessage is given
  // none.
  EXPECT_EQ(hooked->ownMethod(sel("value"))->types(), "i16@0:8");
}

struct Seen {
  Object* receiver = nullptr;
  SEL selector = nullptr;
  long long number = 0;
  Object* object = nullptr;
  double real = 0;
};
Seen seenByOriginal;
Seen seenByShim;
IMP savedRecording = nullptr;

int recordingOriginal(Object* self, SEL cmd, long long number, Object* object, double real) {
  seenByOriginal = {self, cmd, number, object, real};
  return 7;
}
int recordingShim(Object* self, SEL cmd, long long number, Object* object, double real) {
  seenByShim = {self, cmd, number, object, real};
  // The function type must repeat the method's real parameters, or the integer, pointer and double
  // would not arrive where the saved function expects them.
  return callImp<int(long long, Object*, double)>(savedRecording, self, cmd, number, object, real);
}

TEST(HookMessage, SavedImplementationReceivesTheCallersReceiverAndArguments) {
  Class* cls = makeClass("Recording");
  cls->addMethod("take:object:real:", &recordingOriginal, "i40@0:8q16@24d32");
  ASSERT_TRUE(hookMessage(cls, sel("take:object:real:"), imp(&recordingShim), &savedRecording));
  EXPECT_EQ(savedRecording, imp(&recordingOriginal));

  Id receiver = instanceOf(cls);
  Id argument = instanceOf(cls);
  int result = send<int(long long, Object*, double)>(receiver.get(), sel("take:object:real:"), -5LL,
                                                     argument.get(), 2.5);
  EXPECT_EQ(result, 7);
  // The list copies both records, so it has to be built after the send. Equal contents show that
  // the shim passed everything on unchanged.
  for (const Seen& seen : {seenByShim, seenByOriginal}) {
    EXPECT_EQ(seen.receiver, receiver.get());
    EXPECT_EQ(seen.selector, sel("take:object:real:"));
    EXPECT_EQ(seen.number, -5);
    EXPECT_EQ(seen.object, argument.get());
    EXPECT_EQ(seen.real, 2.5);
  }
}

TEST(HookMessage, MissingMethodChangesNothing) {
  Class* cls = makeClass("NoMethod");
  IMP saved = nullptr;
  EXPECT_FALSE(hookMessage(cls, sel("absent"), imp(&original), &saved));
  // A failed hook leaves the caller's variable as it was and adds no method to the class.
  EXPECT_EQ(saved, nullptr);
  EXPECT_FALSE(respondsTo(instanceOf(cls).get(), sel("absent")));
}

// Hooks are installed in chains while senders run: every send must land in the original exactly
// once, whichever chain of shims is in force at that moment.
constexpr int kChainLength = 16;
std::atomic<long long> originalCalls{0};
// Slot i receives the implementation that hook i displaced: slot 0 the counting function, slot 1
// shim 0, and so on. Slot i has to be filled by the time shim i can be reached, because a sender
// may enter the shim at once and would otherwise call a null pointer.
IMP chainSlots[kChainLength] = {};

void countingOriginal(Object*, SEL) { originalCalls.fetch_add(1, std::memory_order_relaxed); }

// The index is a template parameter so that each link is a distinct function with its own slot.
template <int Index>
void chainShim(Object* self, SEL cmd) {
  callImp<void()>(chainSlots[Index], self, cmd);
}

template <int... Index>
std::array<IMP, sizeof...(Index)> chainShims(std::integer_sequence<int, Index...>) {
  return {reinterpret_cast<IMP>(&chainShim<Index>)...};
}

TEST(HookMessage, HooksInstalledWhileFourThreadsSendLoseNoCall) {
  Class* base = makeClass("ConcurrentBase");
  Class* derived = makeClass("ConcurrentDerived", base);
  base->addMethod("tick", &countingOriginal, "v16@0:8");
  Id object = instanceOf(derived);
  static const auto shims = chainShims(std::make_integer_sequence<int, kChainLength>{});

  constexpr int kThreads = 4;
  constexpr long long kSendsPerThread = 50'000;
  // Holds the senders back until all the threads exist, so that their sends overlap with the
  // hooking below.
  std::atomic<bool> go{false};
  std::vector<std::thread> senders;
  for (int thread = 0; thread < kThreads; ++thread) {
    senders.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (long long i = 0; i < kSendsPerThread; ++i) send<void()>(object.get(), sel("tick"));
    });
  }
  go = true;
  for (int index = 0; index < kChainLength; ++index) {
    // The first hook adds the method to the derived class; later ones replace its implementation.
    ASSERT_TRUE(hookMessage(derived, sel("tick"), shims[static_cast<std::size_t>(index)], &chainSlots[index]));
    std::this_thread::yield();
  }
  for (auto& sender : senders) sender.join();
  // Joining first makes the total final: 4 threads of 50,000 sends give 200,000, with a lost or
  // repeated call showing as a difference.
  EXPECT_EQ(originalCalls.load(), kThreads * kSendsPerThread);

  originalCalls = 0;
  // With all the hooks in place the send enters shim 15 and walks down to shim 0, which calls the
  // counting function once.
  send<void()>(object.get(), sel("tick"));
  EXPECT_EQ(originalCalls.load(), 1);
  // The hooks went onto the derived class, so the base reaches the counting function directly and
  // brings the running count to 2.
  send<void()>(instanceOf(base).get(), sel("tick"));
  EXPECT_EQ(originalCalls.load(), 2);
}

}  // namespace
}  // namespace orn::runtime
