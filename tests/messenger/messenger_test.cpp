// The binary messenger's operations replaced once per class where their shape allows, and the
// reply and handler wrappers: every crossing counted in its run, and the host's callbacks given
// exactly what they would have got without the probe.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
namespace flutter = orn::flutter;
namespace foundation = orn::foundation;

// What the messenger's own operations last received; it keeps callbacks, as an engine does.
struct Received {
  // Borrowed, not retained: the tests compare its address while they still hold the message
  // themselves.
  Object* message = nullptr;
  // Owns the reply behind `reply`. A wrapper made during the send may have no other owner, so
  // without this reference the raw pointer could dangle once the send returns. The next send with
  // a reply replaces it.
  Id replyKept;
  Id handlerKept;
  Object* reply = nullptr;
  Object* handler = nullptr;
  Object* queue = nullptr;
  int sends = 0;
};

// The implementations below are plain functions with no state of their own, so what they receive
// goes into this one global. SetUp assigns a fresh value, which also releases the callbacks kept
// by the test before.
Received received;

// The runtime passes the receiver and the selector ahead of the declared arguments, so the channel
// comes third and the message fourth.
void send(Object*, SEL, Object*, Object* message) {
  received.message = message;
  ++received.sends;
}
void sendWithReply(Object*, SEL, Object*, Object* message, Object* reply) {
  received.message = message;
  received.reply = reply;
  received.replyKept = orn::runtime::retain(reply);
  ++received.sends;
}
long long setHandler(Object*, SEL, Object*, Object* handler) {
  received.handler = handler;
  received.handlerKept = orn::runtime::retain(handler);
  // This result differs from the 42 below, so a test can tell which of the two installations was
  // reached and that its result came back through the replacement.
  return 41;
}
long long setHandlerOnQueue(Object*, SEL, Object*, Object* handler, Object* queue) {
  received.handler = handler;
  received.handlerKept = orn::runtime::retain(handler);
  received.queue = queue;
  return 42;
}

// An operation declared in a shape of its own: `types` instead of the expected encoding, or not
// at all when null.
struct OddOperation {
  const char* selector;
  // Null means that the operation is not added to the class at all.
  const char* types;
};

// A messenger with the four operations in their expected shapes, but for `odd`.
orn::runtime::Class* messengerClass(const std::string& name, std::optional<OddOperation> odd = std::nullopt) {
  struct Declared {
    const char* selector;
    orn::runtime::IMP implementation;
    const char* types;
  };
  // In these encodings the return type comes first, then the size of the arguments, then the
  // arguments with their offsets. "v40@0:8@16@24@?32" returns nothing and takes 40 bytes: receiver
  // at 0, selector at 8, channel at 16, message at 24 and a block, "@?", at 32. The shape tests
  // alter one such part at a time.
  const std::array<Declared, 4> operations{{
      {"sendOnChannel:message:", orn::runtime::imp(&send), "v32@0:8@16@24"},
      {"sendOnChannel:message:binaryReply:", orn::runtime::imp(&sendWithReply), "v40@0:8@16@24@?32"},
      {"setMessageHandlerOnChannel:binaryMessageHandler:", orn::runtime::imp(&setHandler), "q32@0:8@16@?24"},
      {"setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:", orn::runtime::imp(&setHandlerOnQueue),
       "q40@0:8@16@?24@32"},
  }};
  orn::runtime::Class* cls = orn::runtime::registerClass(name, orn::runtime::rootClass(), "/test/Flutter");
  for (const Declared& operation : operations) {
    // Going through string_view compares the text. Comparing the two `const char*` directly would
    // compare addresses, which need not match for equal literals.
    const bool isOdd = odd && std::string_view(odd->selector) == operation.selector;
    // For the odd operation its own types are taken even when they are null, and the next line
    // then leaves the method out.
    const char* types = isOdd ? odd->types : operation.types;
    if (types != nullptr) cls->addMethod(orn::runtime::sel(operation.selector), operation.implementation, types);
  }
  return cls;
}

orn::runtime::Class* trackedMessengerClass() {
  // Registered on first use and then shared by every test of the fixture. Operations are replaced
  // per class, so later tests get a new messenger of a class that has already been examined.
  static orn::runtime::Class* cls = messengerClass("TestMessenger");
  return cls;
}

Id text(std::string_view value) { return orn::runtime::make<foundation::String>(value); }
// The bytes are all zero; the tests use the object's identity and its size.
Id bytes(std::size_t count) { return orn::runtime::make<foundation::Data>(std::vector<std::byte>(count)); }

class Messenger : public ::testing::Test {
 protected:
  void SetUp() override {
    orn::dispatch::resetForTesting();
    // Releases the callbacks of the test before, so an expectation cannot be met by a leftover
    // pointer.
    received = {};
    messenger_ = orn::runtime::make<Object>(trackedMessengerClass());
    // Tracking comes before the test body, so the sends made there pass through the replaced
    // operations.
    ORNTrackMessenger(messenger_.get());
  }
  void TearDown() override {
    // Several tests leave their run live. Ending it here lets the next one begin outside a run,
    // which the tests of unwrapped replies and early handler installation depend on.
    ORNStopPipeline();
    orn::dispatch::resetForTesting();
  }

  // Returned by value because the snapshot is a temporary; a reference into it would dangle.
  static ordered_json traffic() { return ORNPipelineSnapshot()["channelCoverage"]["traffic"]; }
  // A key that was never counted reads as 0: the missing entry becomes an empty object, whose
  // missing "calls" becomes 0. Keys are the channel name, a slash and the direction, so channel
  // "dev.halvora/wire" gives "dev.halvora/wire/wire-out".
  static std::uint64_t calls(const std::string& key) { return traffic().value(key, ordered_json::object()).value("calls", std::uint64_t{0}); }

  // A send with a reply; returns the reply the messenger received.
  Object* sendWithReply(const Id& channel, const Id& message, const Id& reply) {
    // Sent by selector through the runtime, so the class's current implementation runs. Calling
    // the free function of the same name directly would bypass the probe.
    orn::runtime::send<void(Object*, Object*, Object*)>(messenger_.get(), orn::runtime::sel("sendOnChannel:message:binaryReply:"),
                                                        channel.get(), message.get(), reply.get());
    // Borrowed from `received.replyKept`: valid until the next send with a reply, unless the
    // caller retains it.
    return received.reply;
  }

  Id messenger_;
};

// Stands outside the fixture, whose SetUp would already track a class. Coverage belongs to the
// process, so this holds only while no test before it has tracked a messenger.
TEST(MessengerCoverage, IsEmptyBeforeAnyChannelAndIgnoresNull) {
  ORNTrackMessenger(nullptr);
  EXPECT_EQ(ORNMessengerCoverage(), ordered_json::object());
}

TEST_F(Messenger, EachOperationOfAClassIsExaminedOnce) {
  const ordered_json first = ORNMessengerCoverage();
  // A second instance of a class that SetUp has already tracked. The coverage must stay equal as a
  // whole, with no entry added or changed.
  ORNTrackMessenger(orn::runtime::make<Object>(trackedMessengerClass()).get());
  EXPECT_EQ(ORNMessengerCoverage(), first);
  for (const char* selector : {"sendOnChannel:message:", "sendOnChannel:message:binaryReply:",
                               "setMessageHandlerOnChannel:binaryMessageHandler:",
                               "setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:"}) {
    // The whole entry is compared, so an additional field would fail here too.
    EXPECT_EQ(first["TestMessenger/" + std::string(selector)],
              (ordered_json{{"class", "TestMessenger"}, {"selector", selector}, {"status", "installed"}}));
  }
}

TEST_F(Messenger, AnOperationOfAnotherShapeIsLeftAloneAndRecorded) {
  // The reply is declared as a plain object, "@" at 32, where a block, "@?", is expected. Sizes
  // and offsets are unchanged, so the type alone makes the difference.
  orn::runtime::Class* cls =
      messengerClass("TestPlainReplyMessenger", OddOperation{"sendOnChannel:message:binaryReply:", "v40@0:8@16@24@32"});
  // Taken before tracking; the same implementation afterwards proves that the operation was not
  // replaced.
  const orn::runtime::IMP before = cls->lookup(orn::runtime::sel("sendOnChannel:message:binaryReply:"));
  ORNTrackMessenger(orn::runtime::make<Object>(cls).get());
  const ordered_json coverage = ORNMessengerCoverage();
  EXPECT_EQ(coverage["TestPlainReplyMessenger/sendOnChannel:message:binaryReply:"]["status"], "missing-or-unsupported-ABI");
  EXPECT_EQ(coverage["TestPlainReplyMessenger/sendOnChannel:message:"]["status"], "installed");
  EXPECT_EQ(cls->lookup(orn::runtime::sel("sendOnChannel:message:binaryReply:")), before);
}

struct ShapeCase {
  // Used both as the end of the class name and as the test's name, so it must be unique among the
  // cases and hold only characters that GoogleTest accepts in names.
  const char* name;
  OddOperation odd;
};

class OperationShapes : public Messenger, public ::testing::WithParamInterface<ShapeCase> {};

// The shape check, one fault at a time: the operation at fault is recorded and keeps its
// implementation (or its absence); the class's other operations are installed.
TEST_P(OperationShapes, OnlyTheOperationOfAnotherShapeIsLeftAlone) {
  const ShapeCase& shape = GetParam();
  // A class of its own for each case, since a class is examined once and its result stays for the
  // rest of the process.
  const std::string className = std::string("TestShape") + shape.name;
  orn::runtime::Class* cls = messengerClass(className, shape.odd);
  // Where the operation is missing, this is what lookup gives for an absent method. Equality after
  // tracking then shows that the probe did not add one.
  const orn::runtime::IMP before = cls->lookup(orn::runtime::sel(shape.odd.selector));
  ORNTrackMessenger(orn::runtime::make<Object>(cls).get());

  const ordered_json coverage = ORNMessengerCoverage();
  for (const char* selector : {"sendOnChannel:message:", "sendOnChannel:message:binaryReply:",
                               "setMessageHandlerOnChannel:binaryMessageHandler:",
                               "setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:"}) {
    const bool atFault = std::string_view(selector) == shape.odd.selector;
    EXPECT_EQ(coverage[className + "/" + selector]["status"], atFault ? "missing-or-unsupported-ABI" : "installed") << selector;
  }
  EXPECT_EQ(cls->lookup(orn::runtime::sel(shape.odd.selector)), before);
}

// Each case takes four of the process's 32 coverage keys (with the two classes above, 28).
INSTANTIATE_TEST_SUITE_P(
    Faults, OperationShapes,
    ::testing::Values(ShapeCase{"SendReturnsAValue", {"sendOnChannel:message:", "q32@0:8@16@24"}},
                      ShapeCase{"HandlerInstallationReturnsNothing",
                                {"setMessageHandlerOnChannel:binaryMessageHandler:", "v32@0:8@16@?24"}},
                      ShapeCase{"SendWithReplyTakesNoReply", {"sendOnChannel:message:binaryReply:", "v32@0:8@16@24"}},
                      ShapeCase{"MessageIsNoObject", {"sendOnChannel:message:", "v32@0:8@16^v24"}},
                      ShapeCase{"HandlerInstallationOnAQueueIsMissing",
                                {"setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:", nullptr}}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

TEST_F(Messenger, SendsAndRepliesOfALiveRunAreCountedAndPassedOnUnchanged) {
  // The run has to be live before the send, because that is when it is decided whether the reply
  // gets wrapped.
  ORNStartPipelineForDuration("session", 900);
  const Id channel = text("dev.halvora/wire");
  const Id message = bytes(7);
  Object* answered = nullptr;
  const Id reply = orn::runtime::makeBlock<flutter::BinaryReply>([&answered](Object* data) { answered = data; });

  Object* passed = sendWithReply(channel, message, reply);
  EXPECT_EQ(received.message, message.get()) << "the message itself reaches the messenger";
  ASSERT_NE(passed, reply.get()) << "the reply is wrapped while the run is live";
  const Id answer = bytes(3);
  // Plays the engine's part by answering through the wrapper, which counts the reply and hands the
  // data on to the host's block.
  orn::runtime::callBlock<flutter::BinaryReply>(passed, answer.get());
  EXPECT_EQ(answered, answer.get()) << "the host's reply gets the same data";
  EXPECT_EQ(calls("dev.halvora/wire/wire-out"), 1U);
  EXPECT_EQ(calls("dev.halvora/wire/wire-out-reply"), 1U);
  // The size of the 7-byte message alone; the 3-byte answer does not add to the outgoing key.
  EXPECT_EQ(traffic()["dev.halvora/wire/wire-out"]["bytes"], 7U);
}

TEST_F(Messenger, RepliesOfAnotherRunAreNotCounted) {
  const Id channel = text("dev.halvora/late");
  int answers = 0;
  const Id reply = orn::runtime::makeBlock<flutter::BinaryReply>([&answers](Object*) { ++answers; });

  Object* unwrapped = sendWithReply(channel, bytes(1), reply);
  EXPECT_EQ(unwrapped, reply.get()) << "no run: the host's reply goes on as it is";
  ORNStartPipelineForDuration("session", 900);
  // This reply was sent before the run and has no wrapper, so calling it during the run reaches
  // the host without being counted.
  orn::runtime::callBlock<flutter::BinaryReply>(unwrapped, nullptr);
  EXPECT_EQ(calls("dev.halvora/late/wire-out-reply"), 0U);

  Object* wrapped = sendWithReply(channel, bytes(1), reply);
  const Id keep = orn::runtime::retain(wrapped);
  // Starts a new run while the first is still live, so the wrapper now belongs to a run that is
  // over.
  ORNStartPipelineForDuration("restarted", 900);
  orn::runtime::callBlock<flutter::BinaryReply>(wrapped, nullptr);
  EXPECT_EQ(calls("dev.halvora/late/wire-out-reply"), 0U) << "wrapped in the run before";
  // One answer came through the bare reply and one through the outdated wrapper: a wrapper that no
  // longer counts must still call the host.
  EXPECT_EQ(answers, 2);
}

TEST_F(Messenger, HandlersAreWrappedOnlyOnNamesTheyCanCount) {
  using orn::runtime::send;
  const Id handler = orn::runtime::makeBlock<flutter::BinaryMessageHandler>([](Object*, Object*) {});
  const SEL set = orn::runtime::sel("setMessageHandlerOnChannel:binaryMessageHandler:");
  // The outer parentheses keep the comma between the template arguments from splitting the macro's
  // arguments. The result 41 shows that the installation still reached the messenger.
  EXPECT_EQ((send<long long(Object*, Object*)>(messenger_.get(), set, text(std::string(257, 'n')).get(), handler.get())), 41);
  EXPECT_EQ(received.handler, handler.get()) << "a name too long is never wrapped";
  send<long long(Object*, Object*)>(messenger_.get(), set, text("dev.halvora/in").get(), nullptr);
  EXPECT_EQ(received.handler, nullptr) << "no handler stays no handler";

  const Id queue = orn::runtime::make<Object>(orn::runtime::rootClass());
  EXPECT_EQ((send<long long(Object*, Object*, Object*)>(messenger_.get(),
                                                         orn::runtime::sel("setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:"),
                                                         text("dev.halvora/in").get(), handler.get(), queue.get())),
            42);
  // Unlike a reply, a handler stays installed across runs. Were it wrapped only during a run,
  // messages to handlers installed earlier would go uncounted.
  EXPECT_NE(received.handler, handler.get()) << "wrapped even outside a run";
  EXPECT_EQ(received.queue, queue.get());
}

TEST_F(Messenger, IncomingMessagesAndTheirRepliesAreCountedAndHostExceptionsPassThrough) {
  Object* seenMessage = nullptr;
  Id seenReply;  // kept to answer later, as a host handler does
  const Id handler = orn::runtime::makeBlock<flutter::BinaryMessageHandler>([&](Object* message, Object* reply) {
    seenMessage = message;
    // The reply has to outlive this call, because the test answers after the handler has returned.
    seenReply = orn::runtime::retain(reply);
  });
  orn::runtime::send<long long(Object*, Object*)>(messenger_.get(), orn::runtime::sel("setMessageHandlerOnChannel:binaryMessageHandler:"),
                                                  text("dev.halvora/in").get(), handler.get());
  // Kept alive by `received.handlerKept`, which the sends further down do not touch.
  Object* installed = received.handler;
  // Started after the installation, so the counts below show that the wrapped handler looks for
  // the run when a message arrives, not when it is installed.
  ORNStartPipelineForDuration("session", 900);

  Object* answered = nullptr;
  const Id engineReply = orn::runtime::makeBlock<flutter::BinaryReply>([&answered](Object* data) { answered = data; });
  const Id message = bytes(4);
  orn::runtime::callBlock<flutter::BinaryMessageHandler>(installed, message.get(), engineReply.get());
  EXPECT_EQ(seenMessage, message.get());
  // Fatal on failure, since the next line calls through this reply.
  ASSERT_NE(seenReply, nullptr);
  orn::runtime::callBlock<flutter::BinaryReply>(seenReply.get(), message.get());
  EXPECT_EQ(answered, message.get());
  EXPECT_EQ(calls("dev.halvora/in/wire-in"), 1U);
  EXPECT_EQ(calls("dev.halvora/in/wire-in-reply"), 1U);

  const Id raising = orn::runtime::makeBlock<flutter::BinaryReply>([](Object*) { throw std::runtime_error("host reply failed"); });
  Object* passed = sendWithReply(text("dev.halvora/wire"), bytes(1), raising);
  // The wrapper must neither swallow nor convert what the host throws. A C++ exception and a
  // runtime exception are tested separately because they are unrelated types to a catch clause.
  EXPECT_THROW(orn::runtime::callBlock<flutter::BinaryReply>(passed, nullptr), std::runtime_error);
  const Id raisingRuntime = orn::runtime::makeBlock<flutter::BinaryReply>(
      [](Object*) { throw orn::runtime::Exception(orn::runtime::kInternalInconsistencyException, "host"); });
  // This send releases the wrapper before it, so `passed` has to be taken anew.
  passed = sendWithReply(text("dev.halvora/wire"), bytes(1), raisingRuntime);
  EXPECT_THROW(orn::runtime::callBlock<flutter::BinaryReply>(passed, nullptr), orn::runtime::Exception);
}

// --- Basic channels -------------------------------------------------------------------------------

TEST_F(Messenger, BasicHandlersAndRepliesOfTaggedChannelsAreCountedAndPassedOnUnchanged) {
  const Id channel = orn::runtime::make<Object>(orn::runtime::rootClass());
  const Id untagged = orn::runtime::make<Object>(orn::runtime::rootClass());
  // The tag is the one difference between the two channels, which are plain objects of the same
  // class. Its name begins the traffic keys, as in "maps/basic/basic-in".
  ORNTagBasicChannel(channel.get(), "maps/basic");
  Object* seenMessage = nullptr;
  Id seenReply;  // kept to answer later, as a host handler does
  const Id handler = orn::runtime::makeBlock<flutter::MessageHandler>([&](Object* message, Object* reply) {
    seenMessage = message;
    seenReply = orn::runtime::retain(reply);
  });
  // With no tag there is no name to count under, so the very same handler comes back.
  EXPECT_EQ(ORNWrapBasicHandler(untagged.get(), handler.get()), handler);
  EXPECT_EQ(ORNWrapBasicHandler(channel.get(), nullptr), nullptr);
  const Id wrapped = ORNWrapBasicHandler(channel.get(), handler.get());
  ASSERT_NE(wrapped, handler);

  ORNStartPipelineForDuration("session", 900);
  Object* answered = nullptr;
  const Id engineReply = orn::runtime::makeBlock<flutter::MessageReply>([&answered](Object* value) { answered = value; });
  const Id message = text("ping");
  orn::runtime::callBlock<flutter::MessageHandler>(wrapped.get(), message.get(), engineReply.get());
  EXPECT_EQ(seenMessage, message.get());
  orn::runtime::callBlock<flutter::MessageReply>(seenReply.get(), message.get());
  EXPECT_EQ(answered, message.get());
  EXPECT_EQ(calls("maps/basic/basic-in"), 1U);
  EXPECT_EQ(calls("maps/basic/basic-in-reply"), 1U);

  // Wrapped while the run is live and called after it has ended. The last argument is the
  // direction that ends the traffic key.
  const Id reply = ORNWrapBasicReply(channel.get(), engineReply.get(), "basic-out-reply");
  ORNStopPipeline();
  orn::runtime::callBlock<flutter::MessageReply>(reply.get(), nullptr);
  EXPECT_EQ(calls("maps/basic/basic-out-reply"), 0U) << "the run ended before the reply came";
  // `answered` still pointed at the message from before, so null here proves that the late reply
  // reached the host's block although it was not counted.
  EXPECT_EQ(answered, nullptr);
  EXPECT_EQ(ORNWrapBasicReply(channel.get(), engineReply.get(), "basic-out-reply"), engineReply) << "no run: unwrapped";
}

}  // namespace
