// Messengers whose crossings pass through more than one observing operation: a subclass examined
// after or before its superclass, whose operations either call the superclass's or are only
// inherited, and a messenger that forwards to another. Each crossing is counted once.
//
// Every class here adds four keys to the messenger coverage, which holds 32 for the process: this
// executable stays below that, apart from the other messenger tests.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "messenger/messenger.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/main_queue.h"
#include "platform/flutter/callbacks.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

namespace {

using nlohmann::ordered_json;
using orn::runtime::Id;
using orn::runtime::Object;
using orn::runtime::SEL;
using orn::runtime::sel;
namespace flutter = orn::flutter;
namespace runtime = orn::runtime;

constexpr const char* kSend = "sendOnChannel:message:";
constexpr const char* kSendWithReply = "sendOnChannel:message:binaryReply:";
constexpr const char* kSetHandler = "setMessageHandlerOnChannel:binaryMessageHandler:";
constexpr const char* kSetHandlerOnQueue = "setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:";

// What reached the base messengers' own operations, as an engine keeps it.
struct Reached {
  int sends = 0;
  Id reply;
  Id handler;
  bool answerAtOnce = false;  // the send with a reply answers before it returns
};

Reached reached;

void baseSend(Object*, SEL, Object*, Object*) { ++reached.sends; }
void baseSendWithReply(Object*, SEL, Object*, Object*, Object* reply) {
  ++reached.sends;
  reached.reply = runtime::retain(reply);
  if (reached.answerAtOnce) runtime::callBlock<flutter::BinaryReply>(reply, nullptr);
}
long long baseSetHandler(Object*, SEL, Object*, Object* handler) {
  reached.handler = runtime::retain(handler);
  return 1;
}
long long baseSetHandlerOnQueue(Object*, SEL, Object*, Object* handler, Object*) {
  reached.handler = runtime::retain(handler);
  return 2;
}

// The subclass's own sends, which call its superclass's as [super ...] does.
void subclassSend(Object* self, SEL cmd, Object* channel, Object* message) {
  runtime::callImp<void(Object*, Object*)>(self->isa()->superclass()->lookup(cmd), self, cmd, channel, message);
}
void subclassSendWithReply(Object* self, SEL cmd, Object* channel, Object* message, Object* reply) {
  runtime::callImp<void(Object*, Object*, Object*)>(self->isa()->superclass()->lookup(cmd), self, cmd, channel, message,
                                                    reply);
}

// A messenger that hands every operation to the messenger it is given, as a plugin's own does.
constexpr char kTargetKey = 0;  // its address is the key
Object* targetOf(Object* self) { return self->associated(&kTargetKey).get(); }
void forwardSend(Object* self, SEL cmd, Object* channel, Object* message) {
  runtime::send<void(Object*, Object*)>(targetOf(self), cmd, channel, message);
}
void forwardSendWithReply(Object* self, SEL cmd, Object* channel, Object* message, Object* reply) {
  runtime::send<void(Object*, Object*, Object*)>(targetOf(self), cmd, channel, message, reply);
}
long long forwardSetHandler(Object* self, SEL cmd, Object* channel, Object* handler) {
  return runtime::send<long long(Object*, Object*)>(targetOf(self), cmd, channel, handler);
}
long long forwardSetHandlerOnQueue(Object* self, SEL cmd, Object* channel, Object* handler, Object* queue) {
  return runtime::send<long long(Object*, Object*, Object*)>(targetOf(self), cmd, channel, handler, queue);
}

runtime::Class* baseMessengerClass(const std::string& name) {
  runtime::Class* cls = runtime::registerClass(name, runtime::rootClass(), "/test/Flutter");
  cls->addMethod(kSend, &baseSend, "v32@0:8@16@24");
  cls->addMethod(kSendWithReply, &baseSendWithReply, "v40@0:8@16@24@?32");
  cls->addMethod(kSetHandler, &baseSetHandler, "q32@0:8@16@?24");
  cls->addMethod(kSetHandlerOnQueue, &baseSetHandlerOnQueue, "q40@0:8@16@?24@32");
  return cls;
}

// Overrides the two sends, calling its superclass's; only inherits the two handler installations.
runtime::Class* subclassOf(runtime::Class* base, const std::string& name) {
  runtime::Class* cls = runtime::registerClass(name, base, "/test/Runner.app/Runner");
  cls->addMethod(kSend, &subclassSend, "v32@0:8@16@24");
  cls->addMethod(kSendWithReply, &subclassSendWithReply, "v40@0:8@16@24@?32");
  return cls;
}

// The messenger the forwarding one hands its operations to.
runtime::Class* forwardTargetClass() {
  static runtime::Class* const cls = baseMessengerClass("TestForwardTargetMessenger");
  return cls;
}

Id forwardingMessenger(const Id& target) {
  static runtime::Class* const cls = [] {
    runtime::Class* made = runtime::registerClass("TestForwardingMessenger", runtime::rootClass(), "/test/Runner.app/Runner");
    made->addMethod(kSend, &forwardSend, "v32@0:8@16@24");
    made->addMethod(kSendWithReply, &forwardSendWithReply, "v40@0:8@16@24@?32");
    made->addMethod(kSetHandler, &forwardSetHandler, "q32@0:8@16@?24");
    made->addMethod(kSetHandlerOnQueue, &forwardSetHandlerOnQueue, "q40@0:8@16@?24@32");
    return made;
  }();
  Id messenger = runtime::make<Object>(cls);
  messenger->setAssociated(&kTargetKey, target);
  return messenger;
}

Id text(std::string_view value) { return runtime::make<orn::foundation::String>(value); }

class MessengerHierarchy : public ::testing::Test {
 protected:
  void SetUp() override {
    orn::dispatch::resetForTesting();
    reached = {};
    ORNStartPipelineForDuration("hierarchy", 900);
  }
  void TearDown() override {
    ORNStopPipeline();
    orn::dispatch::resetForTesting();
  }

  static std::uint64_t calls(const std::string& key) {
    const ordered_json traffic = ORNPipelineSnapshot()["channelCoverage"]["traffic"];
    return traffic.value(key, ordered_json::object()).value("calls", std::uint64_t{0});
  }

  // Crosses `messenger` every way once on `channel`: a send, a send whose reply comes, and a
  // message to a handler installed without and then with a task queue, which the host answers.
  // Each reaches the host's callbacks once.
  static void crossEveryWay(Object* messenger, const std::string& channel) {
    const Id name = text(channel);
    const Id message = runtime::make<orn::foundation::Data>(std::vector<std::byte>(4));
    int hostReplies = 0;
    int hostMessages = 0;
    int engineReplies = 0;
    const Id hostReply = runtime::makeBlock<flutter::BinaryReply>([&hostReplies](Object*) { ++hostReplies; });
    const Id hostHandler = runtime::makeBlock<flutter::BinaryMessageHandler>([&hostMessages](Object* data, Object* reply) {
      ++hostMessages;
      runtime::callBlock<flutter::BinaryReply>(reply, data);
    });
    const Id engineReply = runtime::makeBlock<flutter::BinaryReply>([&engineReplies](Object*) { ++engineReplies; });
    const Id queue = runtime::make<Object>(runtime::rootClass());

    runtime::send<void(Object*, Object*)>(messenger, sel(kSend), name.get(), message.get());
    runtime::send<void(Object*, Object*, Object*)>(messenger, sel(kSendWithReply), name.get(), message.get(), hostReply.get());
    runtime::callBlock<flutter::BinaryReply>(reached.reply.get(), message.get());
    runtime::send<long long(Object*, Object*)>(messenger, sel(kSetHandler), name.get(), hostHandler.get());
    runtime::callBlock<flutter::BinaryMessageHandler>(reached.handler.get(), message.get(), engineReply.get());
    runtime::send<long long(Object*, Object*, Object*)>(messenger, sel(kSetHandlerOnQueue), name.get(), hostHandler.get(),
                                                        queue.get());
    runtime::callBlock<flutter::BinaryMessageHandler>(reached.handler.get(), message.get(), engineReply.get());
    EXPECT_EQ(hostReplies, 1);
    EXPECT_EQ(hostMessages, 2);
    EXPECT_EQ(engineReplies, 2);
  }

  static void expectCountedOnce(const std::string& channel) {
    EXPECT_EQ(calls(channel + "/wire-out"), 2U) << channel;
    EXPECT_EQ(calls(channel + "/wire-out-reply"), 1U) << channel;
    EXPECT_EQ(calls(channel + "/wire-in"), 2U) << channel;
    EXPECT_EQ(calls(channel + "/wire-in-reply"), 2U) << channel;
  }
};

struct HookingOrder {
  const char* name;
  bool subclassFirst;
};

class HookingOrders : public MessengerHierarchy, public ::testing::WithParamInterface<HookingOrder> {};

TEST_P(HookingOrders, EachCrossingOfTheSubclassAndOfItsSuperclassIsCountedOnce) {
  const std::string suffix = GetParam().name;
  runtime::Class* base = baseMessengerClass("TestBaseMessenger" + suffix);
  runtime::Class* subclass = subclassOf(base, "Runner.TestSubMessenger" + suffix);
  const Id baseMessenger = runtime::make<Object>(base);
  const Id subMessenger = runtime::make<Object>(subclass);
  if (GetParam().subclassFirst) {
    ORNTrackMessenger(subMessenger.get());
    ORNTrackMessenger(baseMessenger.get());
  } else {
    ORNTrackMessenger(baseMessenger.get());
    ORNTrackMessenger(subMessenger.get());
  }
  const ordered_json coverage = ORNMessengerCoverage();
  for (const runtime::Class* cls : {base, subclass}) {
    for (const char* selector : {kSend, kSendWithReply, kSetHandler, kSetHandlerOnQueue}) {
      EXPECT_EQ(coverage[cls->name() + "/" + selector]["status"], "installed") << cls->name() << " " << selector;
    }
  }

  crossEveryWay(subMessenger.get(), "sub/" + suffix);
  expectCountedOnce("sub/" + suffix);
  crossEveryWay(baseMessenger.get(), "base/" + suffix);
  expectCountedOnce("base/" + suffix);
  EXPECT_EQ(reached.sends, 4) << "every send reaches the superclass's own operation once";
}

INSTANTIATE_TEST_SUITE_P(Orders, HookingOrders,
                         ::testing::Values(HookingOrder{"SuperclassFirst", false}, HookingOrder{"SubclassFirst", true}),
                         [](const auto& parameter) { return std::string(parameter.param.name); });

// A subclass that defines none of the operations: they pass the shape check as inherited, are
// replaced on the subclass itself, and its superclass, never examined, keeps its own.
TEST_F(MessengerHierarchy, OperationsOnlyInheritedAreReplacedOnTheSubclassAlone) {
  runtime::Class* base = baseMessengerClass("TestUntrackedBaseMessenger");
  runtime::Class* subclass = runtime::registerClass("Runner.TestInheritingMessenger", base, "/test/Runner.app/Runner");
  ORNTrackMessenger(runtime::make<Object>(subclass).get());

  const ordered_json coverage = ORNMessengerCoverage();
  for (const char* selector : {kSend, kSendWithReply, kSetHandler, kSetHandlerOnQueue}) {
    EXPECT_EQ(coverage[std::string("Runner.TestInheritingMessenger/") + selector]["status"], "installed") << selector;
    EXPECT_FALSE(coverage.contains(std::string("TestUntrackedBaseMessenger/") + selector));
    EXPECT_NE(subclass->ownMethod(sel(selector)), nullptr) << selector;
    EXPECT_NE(subclass->lookup(sel(selector)), base->lookup(sel(selector))) << selector;
  }
  EXPECT_EQ(base->lookup(sel(kSend)), runtime::imp(&baseSend));

  crossEveryWay(runtime::make<Object>(subclass).get(), "inheriting");
  expectCountedOnce("inheriting");
  crossEveryWay(runtime::make<Object>(base).get(), "untracked");
  EXPECT_EQ(calls("untracked/wire-out"), 0U) << "the superclass's own operations are not observed";
}

TEST_F(MessengerHierarchy, AMessengerThatForwardsToAnotherCountsEachCrossingOnce) {
  const Id target = runtime::make<Object>(forwardTargetClass());
  const Id forwarding = forwardingMessenger(target);
  ORNTrackMessenger(target.get());
  ORNTrackMessenger(forwarding.get());

  crossEveryWay(forwarding.get(), "forwarded");
  expectCountedOnce("forwarded");
  crossEveryWay(target.get(), "direct");
  expectCountedOnce("direct");
}

// A reply that the messenger calls before its send returns is host code of its own: what it sends
// is another crossing, and counted.
TEST_F(MessengerHierarchy, ASendFromAReplyCalledAtOnceIsCounted) {
  const Id target = runtime::make<Object>(forwardTargetClass());
  const Id forwarding = forwardingMessenger(target);
  ORNTrackMessenger(target.get());
  ORNTrackMessenger(forwarding.get());
  reached.answerAtOnce = true;
  const Id followUp = text("follow-up");
  const Id reply = runtime::makeBlock<flutter::BinaryReply>([&](Object*) {
    runtime::send<void(Object*, Object*)>(forwarding.get(), sel(kSend), followUp.get(), nullptr);
  });
  runtime::send<void(Object*, Object*, Object*)>(forwarding.get(), sel(kSendWithReply), text("request").get(), nullptr,
                                                 reply.get());
  EXPECT_EQ(calls("request/wire-out"), 1U);
  EXPECT_EQ(calls("request/wire-out-reply"), 1U);
  EXPECT_EQ(calls("follow-up/wire-out"), 1U);
  EXPECT_EQ(reached.sends, 2);
}

}  // namespace
