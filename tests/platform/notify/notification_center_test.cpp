/*
 * Tests the notification centre both through runtime message sends and through the C++ helpers
 * Observation and postNotification. Selector-based tests register Recorder objects, post, and read
 * back the name and sender each one stored, while block and C++ observers write into locals of the
 * test. The default centre is shared by the whole process, so selector and block observers that
 * outlive a test's checks are removed explicitly. The last test leaves a hook on the posting
 * method in place.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/foundation.h"
#include "platform/notify/notification_center.h"
#include "platform/runtime/runtime.h"

namespace orn::notify {
namespace {

using runtime::Id;
using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// An object that is not a string gives a marker text, so a wrong type shows up as a readable
// mismatch instead of a null dereference.
std::string textOf(Object* object) {
  const auto* string = foundation::valueAs<foundation::String>(object);
  return string ? string->utf8() : "(not a string)";
}

// The caller owns the result and must keep it alive while its raw pointer is in use. A temporary
// passed straight to a send lives until the end of that full expression.
Id nsString(const std::string& text) { return runtime::make<foundation::String>(text); }

Object* center() { return send<Object*()>(notificationCenterClass(), sel("defaultCenter")); }

// An observer class whose instances record what they receive, read back through sends.
struct Received {
  std::string name;
  // Held without ownership and used for identity comparison only; it must not be dereferenced,
  // since the sender may be gone.
  Object* object;
};

// Adds C++ storage to a runtime object. Instances must be made with the class from recorderClass,
// whose method relies on this layout.
class Recorder final : public Object {
 public:
  explicit Recorder(runtime::Class* cls) : Object(cls) {}
  std::vector<Received> received;
};

// The implementation behind "record:". The cast is unchecked, so the method may be installed only
// on a class whose instances are Recorder objects.
void recordMethod(Object* self, SEL, Object* notification) {
  static_cast<Recorder*>(self)->received.push_back(
      {textOf(send<Object*()>(notification, sel("name"))), send<Object*()>(notification, sel("object"))});
}

runtime::Class* recorderClass() {
  // The static makes registration happen once per process, however many tests ask for the class.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::registerClass("NotificationRecorder", runtime::rootClass(), "/test/Test");
    // The type string has to agree with recordMethod: a void result, then the object at offset 0,
    // the selector at 8 and one object argument at 16.
    registered->addMethod("record:", &recordMethod, "v24@0:8@16");
    return registered;
  }();
  return cls;
}

void addObserver(Object* observer, const char* name, Object* sender) {
  // A null name is passed on as null and means any name, just as a null sender means any sender.
  // The string sits in a local so that it outlives the send below.
  Id nameString = name ? nsString(name) : nullptr;
  send<void(Object*, SEL, Object*, Object*)>(center(), sel("addObserver:selector:name:object:"), observer,
                                            sel("record:"), nameString.get(), sender);
}

void post(const char* name, Object* sender) {
  send<void(Object*, Object*)>(center(), sel("postNotificationName:object:"), nsString(name).get(), sender);
}

TEST(NotificationCenter, DeliversToTargetsByNameAndSenderInRegistrationOrder) {
  auto first = runtime::make<Recorder>(recorderClass());
  auto second = runtime::make<Recorder>(recorderClass());
  auto sender = runtime::make<Object>(runtime::rootClass());
  auto otherSender = runtime::make<Object>(runtime::rootClass());
  addObserver(first.get(), "OrnTestA", nullptr);        // name A, any sender
  addObserver(second.get(), nullptr, sender.get());     // any name, one sender
  addObserver(second.get(), "OrnTestA", otherSender.get());

  // The four posts split as follows: A from sender reaches both observers, B from sender only the
  // second, B from otherSender nobody, and A from otherSender both again. That makes two
  // deliveries for the first observer and three for the second.
  post("OrnTestA", sender.get());
  post("OrnTestB", sender.get());
  post("OrnTestB", otherSender.get());
  post("OrnTestA", otherSender.get());

  ASSERT_EQ(first->received.size(), 2u);
  EXPECT_EQ(first->received[0].name, "OrnTestA");
  EXPECT_EQ(first->received[0].object, sender.get());
  EXPECT_EQ(first->received[1].object, otherSender.get());
  ASSERT_EQ(second->received.size(), 3u);
  EXPECT_EQ(second->received[0].name, "OrnTestA");
  EXPECT_EQ(second->received[1].name, "OrnTestB");
  EXPECT_EQ(second->received[2].object, otherSender.get());

  send<void(Object*)>(center(), sel("removeObserver:"), first.get());
  Id nameA = nsString("OrnTestA");
  // The null object matches a registration for any sender here, so the one for otherSender goes.
  // The second observer's other registration has no name and is not matched by OrnTestA.
  send<void(Object*, Object*, Object*)>(center(), sel("removeObserver:name:object:"), second.get(), nameA.get(), nullptr);
  post("OrnTestA", otherSender.get());
  post("OrnTestB", sender.get());
  EXPECT_EQ(first->received.size(), 2u) << "removed for every name";
  ASSERT_EQ(second->received.size(), 4u) << "only the OrnTestA registration went";
  EXPECT_EQ(second->received[3].name, "OrnTestB");
  send<void(Object*)>(center(), sel("removeObserver:"), second.get());
}

TEST(NotificationCenter, TargetsAndSendersAreHeldWeakly) {
  auto kept = runtime::make<Recorder>(recorderClass());
  auto released = runtime::make<Recorder>(recorderClass());
  auto sender = runtime::make<Object>(runtime::rootClass());
  addObserver(released.get(), "OrnTestWeak", nullptr);
  addObserver(kept.get(), "OrnTestWeak", sender.get());
  // A weak reference taken before the release tells whether the centre, and not the test, still
  // holds the target.
  runtime::WeakId watch = released;
  released.reset();
  EXPECT_TRUE(watch.expired()) << "the centre does not keep a target alive";
  sender.reset();
  // Created after the sender is gone, so it might be given the same address; a registration that
  // kept a bare pointer could then match it by mistake.
  auto newcomer = runtime::make<Object>(runtime::rootClass());
  post("OrnTestWeak", newcomer.get());
  // A dead weak reference reads as null, so the centre must tell it apart both from a post without
  // a sender and from a registration for any sender.
  post("OrnTestWeak", nullptr);
  EXPECT_TRUE(kept->received.empty()) << "a registration for a sender that is gone matches nothing";
  send<void(Object*)>(center(), sel("removeObserver:"), kept.get());
}

TEST(NotificationCenter, BlockObserversRunOnThePostingThreadUntilTheirTokenIsRemoved) {
  std::vector<std::thread::id> threads;
  // The block refers to a local vector, so its token must be removed before the test ends.
  auto block = runtime::makeBlock<void(Object*)>([&threads](Object* notification) {
    EXPECT_EQ(textOf(send<Object*()>(notification, sel("name"))), "OrnTestBlock");
    threads.push_back(std::this_thread::get_id());
  });
  Object* token = send<Object*(Object*, Object*, Object*, Object*)>(
      center(), sel("addObserverForName:object:queue:usingBlock:"), nsString("OrnTestBlock").get(), nullptr, nullptr,
      block.get());
  ASSERT_NE(token, nullptr);
  // The send returns an unowned pointer, and the token is needed later for the removal, so it is
  // retained here.
  Id heldToken = runtime::retain(token);

  std::thread::id poster;
  // Joining before the next post fixes the order of the two entries and lets the vector be used
  // without a lock.
  std::thread([&poster] {
    poster = std::this_thread::get_id();
    post("OrnTestBlock", nullptr);
  }).join();
  post("OrnTestBlock", nullptr);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], poster);
  EXPECT_EQ(threads[1], std::this_thread::get_id());

  send<void(Object*)>(center(), sel("removeObserver:"), heldToken.get());
  post("OrnTestBlock", nullptr);
  EXPECT_EQ(threads.size(), 2u);
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalledAfterwards) {
  std::vector<std::string> calls;
  // Declared before the first observation because that one's handler refers to it. It is filled
  // afterwards, so that it comes second in delivery order.
  std::optional<Observation> second;
  Observation first("OrnTestRemoval", nullptr, [&](Notification&) {
    calls.push_back("first");
    // Removes the second observer while the post that would reach it is still being delivered.
    // Delivery must therefore check each registration again just before calling it, and not rely
    // on a list taken at the start.
    second.reset();
  });
  second.emplace("OrnTestRemoval", nullptr, [&](Notification&) { calls.push_back("second"); });
  postNotification("OrnTestRemoval");
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

TEST(NotificationCenter, RefusesOperationQueuesBlocksOfAnotherShapeAndNamelessPosts) {
  auto queue = runtime::make<Object>(runtime::rootClass());
  auto good = runtime::makeBlock<void(Object*)>([](Object*) {});
  // Takes no argument, while the centre calls a block with the notification.
  auto wrongShape = runtime::makeBlock<void()>([] {});
  const SEL addForName = sel("addObserverForName:object:queue:usingBlock:");
  using AddForName = Object*(Object*, Object*, Object*, Object*);
  // Here the block is good and the queue is the fault; in the next call the queue is null and the
  // block is the fault, so each refusal has a single cause.
  EXPECT_THROW(send<AddForName>(center(), addForName, nullptr, nullptr, queue.get(), good.get()), runtime::Exception);
  EXPECT_THROW(send<AddForName>(center(), addForName, nullptr, nullptr, nullptr, wrongShape.get()), runtime::Exception);
  EXPECT_THROW(send<void(Object*, Object*)>(center(), sel("postNotificationName:object:"), nullptr, nullptr),
               runtime::Exception)
      << "a notification needs a name";
}

TEST(NotificationCenter, PostingFromCppGoesThroughTheRuntime) {
  // The hook is a plain function pointer and cannot capture, so what it needs has to be static.
  static std::vector<std::string> intercepted;
  static runtime::IMP saved = nullptr;
  using Post = void(Object*, Object*);
  // Installed once per process. Hooking again when the test is repeated would store the hook
  // itself as the saved implementation, and it would then call itself without end.
  static bool hooked = runtime::hookMessage(
      notificationCenterClass(), sel("postNotificationName:object:"),
      runtime::imp(+[](Object* self, SEL cmd, Object* name, Object* sender) {
        intercepted.push_back(textOf(name));
        runtime::callImp<Post>(saved, self, cmd, name, sender);
      }),
      &saved);
  ASSERT_TRUE(hooked);
  // The hook and the list both outlive one run of the test, so names left from earlier posts are
  // dropped first.
  intercepted.clear();
  int delivered = 0;
  Observation observation("OrnTestHooked", nullptr, [&delivered](Notification&) { ++delivered; });
  postNotification("OrnTestHooked");
  EXPECT_EQ(intercepted, std::vector<std::string>{"OrnTestHooked"});
  EXPECT_EQ(delivered, 1) << "the saved implementation still delivers";
}

}  // namespace
}  // namespace orn::notify
