/*
 * Exercises method channels, basic message channels and the engine's binary messenger in both
 * directions between native code and a simulated Dart side. Native calls go through runtime
 * message sends with selectors, as a client of these classes would make them, while DartSide plays
 * the other end by channel name. Handlers and replies are blocks that run when the dispatch loop
 * is pumped, so a test first installs handlers, then sends, then runs the loop, and only then
 * looks at the results. Blocks receive borrowed object pointers, and the tests retain what they
 * keep for later checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "codec_values.h"
#include "platform/dispatch/main_queue.h"
#include "platform/flutter/basic_message_channel.h"
#include "platform/flutter/callbacks.h"
#include "platform/flutter/codec_classes.h"
#include "platform/flutter/dart_side.h"
#include "platform/flutter/engine.h"
#include "platform/flutter/flutter_error.h"
#include "platform/flutter/method_channel.h"
#include "platform/flutter/task_queue.h"
#include "platform/foundation/equality.h"
#include "platform/runtime/runtime.h"

namespace orn::flutter {
namespace {

using runtime::Id;
using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;
using testing::map;
using testing::number;
using testing::text;
using testing::textOf;

// Gives each test its own engine with a Dart side attached to it. The engine is declared before
// dart because members are built in that order and dart is initialised from it.
class Channels : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::resetForTesting(); }
  // The loop is reset after the test as well as before it, so queued work that refers to a
  // finished test's locals is not left for the next one.
  void TearDown() override { dispatch::resetForTesting(); }

  Id methodChannel(const std::string& name) {
    runtime::AutoreleaseScope scope;
    // The factory's result is retained while the autorelease scope is still open, so the returned
    // Id keeps the channel alive after the scope has drained its objects.
    return runtime::retain(send<Object*(Object*, Object*)>(
        methodChannelClass(), sel("methodChannelWithName:binaryMessenger:"), text(name).get(), engine.get()));
  }

  Id basicChannel(const std::string& name) {
    runtime::AutoreleaseScope scope;
    return runtime::retain(send<Object*(Object*, Object*)>(
        basicMessageChannelClass(), sel("messageChannelWithName:binaryMessenger:"), text(name).get(), engine.get()));
  }

  // Waits on the virtual main loop for a result, which the loop runs in real time if it must.
  static void waitFor(const std::optional<Id>& result) {
    ASSERT_TRUE(dispatch::runUntil([&] { return result.has_value(); }, 10.0));
  }

  std::shared_ptr<Engine> engine = Engine::create();
  DartSide dart{engine};
};

// Runs the three kinds of answer a handler can give through one channel: a value, an error and the
// "not implemented" marker. Setting the handler again in each round replaces the previous one,
// whose captured locals have gone out of scope by then.
TEST_F(Channels, DartCallsReachTheNativeHandlerAndItsAnswerComesBack) {
  const struct {
    const char* name;
    Id answer;
  } cases[] = {
      {"value", text("accepted")},
      {"error", Error::create(text("BUSY"), text("try later"), nullptr)},
      {"not implemented", runtime::retain(methodNotImplemented())},
  };
  Id channel = methodChannel("halvora/pip");
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(textOf(send<Object*()>(channel.get(), sel("name"))), "halvora/pip");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seenMethod;
    Id seenArguments;
    bool onMain = false;
    auto handler = runtime::makeBlock<MethodCallHandler>([&](Object* call, Object* result) {
      seenMethod = textOf(send<Object*()>(call, sel("method")));
      // The call object is only borrowed for the duration of the handler, so its arguments are
      // retained for the comparison after the loop has run.
      seenArguments = runtime::retain(send<Object*()>(call, sel("arguments")));
      onMain = dispatch::isMainThread();
      runtime::callBlock<MethodResult>(result, c.answer.get());
    });
    send<void(Object*)>(channel.get(), sel("setMethodCallHandler:"), handler.get());

    std::optional<Id> result;
    const Id arguments = map({{text("limit"), number(80)}});
    dart.invokeMethod("halvora/pip", "showWarning", arguments, [&](Id value) { result = std::move(value); });
    waitFor(result);

    EXPECT_EQ(seenMethod, "showWarning");
    // The arguments have been encoded and decoded on the way, so they are compared by content and
    // not by address.
    EXPECT_TRUE(foundation::isEqual(seenArguments.get(), arguments.get()));
    EXPECT_TRUE(onMain);
    // An error arrives as a new Error object built from the encoded answer, so the test checks its
    // type and code.
    if (const auto* error = dynamic_cast<const Error*>(c.answer.get())) {
      const auto* received = dynamic_cast<const Error*>(result->get());
      ASSERT_NE(received, nullptr);
      EXPECT_EQ(textOf(received->code()), textOf(error->code()));
    } else if (c.answer.get() == methodNotImplemented()) {
      // The marker is one shared object and is recognised by its address, unlike the other
      // answers.
      EXPECT_EQ(result->get(), methodNotImplemented());
    } else {
      EXPECT_TRUE(foundation::isEqual(result->get(), c.answer.get()));
    }
  }
}

// Sends four invocations from the native side: one without a result block, one answered with a
// value, one answered with an error, and one on a channel where Dart has no handler.
TEST_F(Channels, NativeInvocationsReachDartAndResultsComeBackOnTheMainThread) {
  std::vector<std::string> dartSaw;
  dart.setMethodCallHandler("halvora/nav", [&](const MethodCall& call) -> Id {
    dartSaw.push_back(call.method()->utf8());
    // An Error returned from the Dart handler reaches the native result block as an error object,
    // not as an exception.
    if (call.method()->utf8() == "fail") return Error::create(text("NOPE"), nullptr, nullptr);
    return number(42);
  });
  Id channel = methodChannel("halvora/nav");
  Id orphan = methodChannel("halvora/nobody-listens");

  bool resultsOnMain = true;
  // One slot per invocation: replies from different channels may come back in any order.
  std::optional<Id> answered;
  std::optional<Id> failed;
  std::optional<Id> unanswered;
  // Builds a result block that writes to the given slot. The slot is captured by reference, so it
  // must outlive the run of the loop; the object is retained because the block only borrows it.
  auto collectInto = [&resultsOnMain](std::optional<Id>& slot) {
    return runtime::makeBlock<MethodResult>([&resultsOnMain, &slot](Object* result) {
      // The flag is combined with its old value, so a single result off the main thread makes it
      // false for good.
      resultsOnMain = resultsOnMain && dispatch::isMainThread();
      slot = runtime::retain(result);
    });
  };
  const SEL invokeWithResult = sel("invokeMethod:arguments:result:");
  // This form takes no result block, so Dart's answer to "notify" goes nowhere, yet the call still
  // has its place at the head of dartSaw.
  send<void(Object*, Object*)>(channel.get(), sel("invokeMethod:arguments:"), text("notify").get(), nullptr);
  send<void(Object*, Object*, Object*)>(channel.get(), invokeWithResult, text("answer").get(), nullptr,
                                        collectInto(answered).get());
  send<void(Object*, Object*, Object*)>(channel.get(), invokeWithResult, text("fail").get(), nullptr,
                                        collectInto(failed).get());
  send<void(Object*, Object*, Object*)>(orphan.get(), invokeWithResult, text("answer").get(), nullptr,
                                        collectInto(unanswered).get());
  ASSERT_TRUE(dispatch::runUntilIdle());

  // Messages on one channel keep their sending order, which is why this list can be compared as a
  // whole although the results are kept in separate slots.
  EXPECT_EQ(dartSaw, (std::vector<std::string>{"notify", "answer", "fail"}));
  ASSERT_TRUE(answered && failed && unanswered);
  EXPECT_TRUE(resultsOnMain);
  EXPECT_TRUE(foundation::isEqual(answered->get(), number(42).get()));
  EXPECT_EQ(runtime::className(failed->get()), "FlutterError");
  EXPECT_EQ(unanswered->get(), methodNotImplemented()) << "no Dart handler on that channel";
}

// First Dart asks and the native handler answers, then the roles are swapped on the same channel
// name. The two directions have separate handlers, so the native one stays installed during the
// second half.
TEST_F(Channels, BasicMessagesTravelBothWaysWithReplies) {
  Id channel = basicChannel("halvora.connectedStatusChanged");
  auto nativeHandler = runtime::makeBlock<MessageHandler>([](Object* message, Object* reply) {
    runtime::callBlock<MessageReply>(reply, text("pong:" + textOf(message)).get());
  });
  send<void(Object*)>(channel.get(), sel("setMessageHandler:"), nativeHandler.get());
  std::optional<Id> dartGot;
  dart.sendMessage("halvora.connectedStatusChanged", text("ping"), [&](Id reply) { dartGot = std::move(reply); });
  waitFor(dartGot);
  EXPECT_EQ(textOf(dartGot->get()), "pong:ping");

  std::vector<Id> dartReceived;
  dart.setMessageHandler("halvora.connectedStatusChanged", [&](Object* message) -> Id {
    dartReceived.push_back(runtime::retain(message));
    // The answer is the number of messages received so far, so each reply tells which message it
    // belongs to.
    return number(dartReceived.size());
  });
  std::vector<Id> nativeReplies;
  auto collect =
      runtime::makeBlock<MessageReply>([&](Object* reply) { nativeReplies.push_back(runtime::retain(reply)); });
  // Dart answers this message with 1, but no reply block was given. The collected replies
  // therefore start at 2.
  send<void(Object*)>(channel.get(), sel("sendMessage:"), text("connected").get());
  send<void(Object*, Object*)>(channel.get(), sel("sendMessage:reply:"), foundation::Number::boolean(true).get(),
                               collect.get());
  // A null message is still delivered and answered: it arrives as null and gets the reply 3.
  send<void(Object*, Object*)>(channel.get(), sel("sendMessage:reply:"), nullptr, collect.get());
  ASSERT_TRUE(dispatch::runUntilIdle());

  ASSERT_EQ(dartReceived.size(), 3U);
  EXPECT_EQ(textOf(dartReceived[0].get()), "connected");
  EXPECT_TRUE(foundation::isEqual(dartReceived[1].get(), foundation::Number::boolean(true).get()));
  EXPECT_EQ(dartReceived[2], nullptr);
  ASSERT_EQ(nativeReplies.size(), 2U);
  EXPECT_TRUE(foundation::isEqual(nativeReplies[0].get(), number(2).get()));
  EXPECT_TRUE(foundation::isEqual(nativeReplies[1].get(), number(3).get()));
}

// Passing null as the handler uninstalls it. Afterwards the two channel kinds report the missing
// handler differently: a method call yields the "not implemented" marker, a basic message yields
// null.
TEST_F(Channels, RemovedHandlersLeaveDartWithoutAnAnswer) {
  Id methods = methodChannel("halvora/methods");
  Id messages = basicChannel("halvora/messages");
  auto methodHandler = runtime::makeBlock<MethodCallHandler>(
      [](Object*, Object* result) { runtime::callBlock<MethodResult>(result, number(1).get()); });
  auto messageHandler = runtime::makeBlock<MessageHandler>(
      [](Object*, Object* reply) { runtime::callBlock<MessageReply>(reply, number(1).get()); });
  send<void(Object*)>(methods.get(), sel("setMethodCallHandler:"), methodHandler.get());
  send<void(Object*)>(messages.get(), sel("setMessageHandler:"), messageHandler.get());
  // Confirms that a handler was in place, so that the negative checks below show a removal and not
  // a failed installation.
  EXPECT_TRUE(engine->hasNativeHandler("halvora/methods"));
  send<void(Object*)>(methods.get(), sel("setMethodCallHandler:"), nullptr);
  send<void(Object*)>(messages.get(), sel("setMessageHandler:"), nullptr);
  EXPECT_FALSE(engine->hasNativeHandler("halvora/methods"));
  EXPECT_FALSE(engine->hasNativeHandler("halvora/messages"));

  std::optional<Id> methodResult;
  std::optional<Id> messageReply;
  dart.invokeMethod("halvora/methods", "any", nullptr, [&](Id value) { methodResult = std::move(value); });
  dart.sendMessage("halvora/messages", text("any"), [&](Id value) { messageReply = std::move(value); });
  ASSERT_TRUE(dispatch::runUntilIdle());
  ASSERT_TRUE(methodResult.has_value());
  EXPECT_EQ(methodResult->get(), methodNotImplemented());
  // The optional separates a reply that is null from no reply at all; here the callback did run,
  // with null.
  ASSERT_TRUE(messageReply.has_value());
  EXPECT_EQ(messageReply->get(), nullptr);
}

// Dart's messenger reports what a handler throws and answers null; the next message is handled.
TEST_F(Channels, BytesDartCannotDecodeAreAnsweredWithNull) {
  // The echoing handler records what it is given, so the test can tell a message that failed to
  // decode from one that was delivered.
  std::vector<Id> dartReceived;
  dart.setMessageHandler("halvora/raw", [&](Object* message) -> Id {
    dartReceived.push_back(runtime::retain(message));
    return runtime::retain(message);
  });
  std::vector<std::optional<Id>> replies;
  auto collect = runtime::makeBlock<BinaryReply>([&](Object* reply) { replies.emplace_back(runtime::retain(reply)); });
  for (const auto& message : {testing::bytes({0x0C, 0x02, 0x07}), testing::bytes({0x07, 0x01, 0x61})}) {
    // The bytes go straight to the engine's messenger, because a channel would encode a proper
    // value and could not produce a malformed message.
    send<void(Object*, Object*, Object*)>(engine.get(), sel("sendOnChannel:message:binaryReply:"), text("halvora/raw").get(),
                                          testing::data(message).get(), collect.get());
  }
  ASSERT_TRUE(dispatch::runUntilIdle());

  // Both sends are answered, but just the second reached the handler. Its reply is encoded data,
  // hence the check for non-null instead of a comparison with "a".
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_EQ(*replies[0], nullptr) << "a truncated list cannot be decoded";
  ASSERT_EQ(dartReceived.size(), 1U);
  EXPECT_EQ(textOf(dartReceived[0].get()), "a");
  EXPECT_NE(*replies[1], nullptr);
}

// Each installation returns its own connection, even for the same channel name, and a connection
// can remove a handler only while that handler is the current one.
TEST_F(Channels, ConnectionCleanUpRemovesOnlyTheHandlerItInstalled) {
  auto handler = runtime::makeBlock<BinaryMessageHandler>([](Object*, Object*) {});
  const SEL install = sel("setMessageHandlerOnChannel:binaryMessageHandler:");
  const auto first =
      send<BinaryMessengerConnection(Object*, Object*)>(engine.get(), install, text("a").get(), handler.get());
  const auto second =
      send<BinaryMessengerConnection(Object*, Object*)>(engine.get(), install, text("a").get(), handler.get());
  EXPECT_NE(first, second);
  // The first connection is stale, since the second installation took over the name. Cleaning it
  // up must leave the newer handler alone; otherwise an old owner going away would silence the new
  // one.
  send<void(BinaryMessengerConnection)>(engine.get(), sel("cleanUpConnection:"), first);
  EXPECT_TRUE(engine->hasNativeHandler("a")) << "replaced since";
  send<void(BinaryMessengerConnection)>(engine.get(), sel("cleanUpConnection:"), second);
  EXPECT_FALSE(engine->hasNativeHandler("a"));
}

// Binds two method channels to a background queue each and sends them interleaved calls. Handlers
// must run on their queue's thread in order, while the results still come back to Dart on the main
// thread.
TEST_F(Channels, HandlersWithATaskQueueRunOnThatQueuesThreadInArrivalOrder) {
  Id queues[2];
  for (Id& queue : queues) {
    runtime::AutoreleaseScope scope;
    queue = runtime::retain(send<Object*()>(engine.get(), sel("makeBackgroundTaskQueue")));
    ASSERT_NE(dynamic_cast<TaskQueue*>(queue.get()), nullptr);
  }
  struct Delivery {
    std::string method;
    std::thread::id thread;
    bool onItsQueue;
  };
  // Guards the deliveries of both channels, which two worker threads append to.
  std::mutex mutex;
  std::vector<Delivery> deliveries[2];
  std::vector<Id> channels;
  for (int index : {0, 1}) {
    auto channel = MethodChannel::alloc();
    // A successful initializer returns the object it was sent to, so comparing with the allocated
    // channel detects both failure and substitution.
    ASSERT_EQ((send<Object*(Object*, Object*, Object*, Object*)>(
                  channel.get(), sel("initWithName:binaryMessenger:codec:taskQueue:"),
                  text("halvora/background/" + std::to_string(index)).get(), engine.get(), standardMethodCodec(),
                  queues[index].get())),
              channel.get());
    auto* queue = static_cast<TaskQueue*>(queues[index].get());
    // The index and the queue pointer are copied because they belong to this loop round, while the
    // handler runs after the round is over. The mutex and the deliveries live as long as the test
    // and are captured by reference.
    auto handler = runtime::makeBlock<MethodCallHandler>([&, index, queue](Object* call, Object* result) {
      {
        // The lock covers just the record and is released before the result block is called, so no
        // foreign code runs while it is held.
        std::lock_guard lock(mutex);
        deliveries[index].push_back({textOf(send<Object*()>(call, sel("method"))), std::this_thread::get_id(),
                                     queue->isCurrent() && !dispatch::isMainThread()});
      }
      runtime::callBlock<MethodResult>(result, text("from the background").get());
    });
    send<void(Object*)>(channel.get(), sel("setMethodCallHandler:"), handler.get());
    channels.push_back(channel);
  }

  constexpr int kCalls = 5;
  int resultsOnMain = 0;
  int results = 0;
  for (int call = 0; call < kCalls; ++call) {
    // Alternating between the channels gives each queue work0 to work4, with both workers busy at
    // the same time.
    for (int index : {0, 1}) {
      dart.invokeMethod("halvora/background/" + std::to_string(index), "work" + std::to_string(call), nullptr,
                        [&](Id value) {
                          // These counters need no lock as long as the callbacks run on the main
                          // thread, and this is the very property that resultsOnMain checks.
                          resultsOnMain += dispatch::isMainThread() ? 1 : 0;
                          results += textOf(value.get()) == "from the background" ? 1 : 0;
                        });
    }
  }
  // The answers depend on real worker threads, so the loop is run until 2 * 5 = 10 results have
  // arrived, with a limit of 10 s if they do not.
  ASSERT_TRUE(dispatch::runUntil([&] { return results == 2 * kCalls; }, 10.0));
  EXPECT_EQ(resultsOnMain, 2 * kCalls);
  for (int index : {0, 1}) {
    ASSERT_EQ(deliveries[index].size(), static_cast<std::size_t>(kCalls));
    for (int call = 0; call < kCalls; ++call) {
      const Delivery& delivery = deliveries[index][static_cast<std::size_t>(call)];
      EXPECT_EQ(delivery.method, "work" + std::to_string(call));
      EXPECT_TRUE(delivery.onItsQueue);
      EXPECT_EQ(delivery.thread, deliveries[index].front().thread);
    }
  }
  EXPECT_NE(deliveries[0].front().thread, deliveries[1].front().thread);

  auto handler = runtime::makeBlock<BinaryMessageHandler>([](Object*, Object*) {});
  // A plain root-class object is not a task queue. The messenger has to refuse it with an
  // exception when the handler is installed, not later when a message arrives.
  Id foreignQueue = runtime::make<Object>(runtime::rootClass());
  EXPECT_THROW((send<BinaryMessengerConnection(Object*, Object*, Object*)>(
                   engine.get(), sel("setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:"), text("x").get(),
                   handler.get(), foreignQueue.get())),
               runtime::Exception);
}

// Leaves out or spoils one initializer argument per case, so a null result can be traced to that
// argument. The same table serves both channel classes.
TEST_F(Channels, InitializersReturnNullWithoutANameMessengerOrCodec) {
  const struct {
    const char* name;
    // The number 1 is a valid object of the wrong type, so this case requires a type check on the
    // name and not merely a null check.
    Id channelName;
    bool withMessenger;
    bool withCodec;
  } cases[] = {
      {"name is not a string", number(1), true, true},
      {"no name", nullptr, true, true},
      {"no messenger", text("x"), false, true},
      {"no codec", text("x"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Object* messenger = c.withMessenger ? engine.get() : nullptr;
    Object* codec = c.withCodec ? standardMethodCodec() : nullptr;
    // A fresh object is allocated for every case, so no initializer is sent to an object on which
    // an earlier one has failed.
    auto methods = MethodChannel::alloc();
    EXPECT_EQ((send<Object*(Object*, Object*, Object*)>(methods.get(), sel("initWithName:binaryMessenger:codec:"),
                                                        c.channelName.get(), messenger, codec)),
              nullptr);
    auto messages = BasicMessageChannel::alloc();
    EXPECT_EQ((send<Object*(Object*, Object*, Object*)>(messages.get(), sel("initWithName:binaryMessenger:codec:"),
                                                        c.channelName.get(), messenger, codec)),
              nullptr);
  }
  runtime::AutoreleaseScope scope;
  // The class-level factory must pass the initializer's null on to its caller.
  EXPECT_EQ((send<Object*(Object*, Object*)>(methodChannelClass(), sel("methodChannelWithName:binaryMessenger:"),
                                             text("x").get(), nullptr)),
            nullptr);
  // This channel was allocated but never initialised, so it has no messenger to send to; invoking
  // a method on it must throw.
  auto unbound = MethodChannel::alloc();
  EXPECT_THROW((send<void(Object*, Object*)>(unbound.get(), sel("invokeMethod:arguments:"), text("m").get(), nullptr)),
               runtime::Exception);
}

// Counting replacements on a messenger subclass show that channels reach their messenger through
// message sends, so replacements on the messenger's class see the traffic.
struct MessengerCalls {
  std::atomic<int> send{0};
  std::atomic<int> sendWithReply{0};
  std::atomic<int> install{0};
  std::atomic<int> installWithTaskQueue{0};
};
// Kept at namespace scope because the replacements are plain functions and cannot capture. Nothing
// resets the counts, so the totals expected below are those of one run in a process.
MessengerCalls messengerCalls;
// Each of these receives the previous implementation from hookMessage. The replacements call it,
// so it must be filled in before the first message is sent.
runtime::IMP savedSend = nullptr;
runtime::IMP savedSendWithReply = nullptr;
runtime::IMP savedInstall = nullptr;
runtime::IMP savedInstallWithTaskQueue = nullptr;

// Counts and then forwards with the same receiver, selector and arguments, so the message takes
// its normal way to Dart and its replies still arrive.
void countSend(Object* self, SEL cmd, Object* channel, Object* message) {
  ++messengerCalls.send;
  runtime::callImp<void(Object*, Object*)>(savedSend, self, cmd, channel, message);
}
void countSendWithReply(Object* self, SEL cmd, Object* channel, Object* message, Object* reply) {
  ++messengerCalls.sendWithReply;
  runtime::callImp<void(Object*, Object*, Object*)>(savedSendWithReply, self, cmd, channel, message, reply);
}
BinaryMessengerConnection countInstall(Object* self, SEL cmd, Object* channel, Object* handler) {
  ++messengerCalls.install;
  // The connection comes from the real installation and is passed back unchanged, since the
  // channel gets it as the result of its own send.
  return runtime::callImp<BinaryMessengerConnection(Object*, Object*)>(savedInstall, self, cmd, channel, handler);
}
BinaryMessengerConnection countInstallWithTaskQueue(Object* self, SEL cmd, Object* channel, Object* handler,
                                                    Object* queue) {
  ++messengerCalls.installWithTaskQueue;
  return runtime::callImp<BinaryMessengerConnection(Object*, Object*, Object*)>(savedInstallWithTaskQueue, self, cmd,
                                                                                channel, handler, queue);
}

// Performs every kind of send and installation the two channel classes offer here, with an engine
// whose class counts them. A channel that called the engine's C++ functions directly would leave
// the counters short.
TEST_F(Channels, EveryChannelOperationReachesTheMessengerThroughASend) {
  // The replacements are put on a subclass of the engine class, and the engines that the fixture
  // creates are not instances of it.
  runtime::Class* counting = runtime::registerClass("TestCountingEngine", engineClass(), "/test/Test.app/Test");
  ASSERT_NE(counting, nullptr);
  ASSERT_TRUE(runtime::hookMessage(counting, sel("sendOnChannel:message:"), runtime::imp(&countSend), &savedSend));
  ASSERT_TRUE(runtime::hookMessage(counting, sel("sendOnChannel:message:binaryReply:"),
                                   runtime::imp(&countSendWithReply), &savedSendWithReply));
  ASSERT_TRUE(runtime::hookMessage(counting, sel("setMessageHandlerOnChannel:binaryMessageHandler:"),
                                   runtime::imp(&countInstall), &savedInstall));
  ASSERT_TRUE(runtime::hookMessage(counting, sel("setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:"),
                                   runtime::imp(&countInstallWithTaskQueue), &savedInstallWithTaskQueue));
  // The channel helpers read the fixture's engine member, so replacing it makes them build
  // channels on the counting engine. The fixture's dart was made for the earlier engine, which is
  // why a second Dart side is needed.
  engine = runtime::make<Engine>(counting);
  DartSide countingDart{engine};
  countingDart.setMethodCallHandler("m", [](const MethodCall&) -> Id { return nullptr; });
  countingDart.setMessageHandler("b", [](Object*) -> Id { return nullptr; });

  Id methods = methodChannel("m");
  Id messages = basicChannel("b");
  auto methodHandler = runtime::makeBlock<MethodCallHandler>([](Object*, Object*) {});
  auto messageHandler = runtime::makeBlock<MessageHandler>([](Object*, Object*) {});
  int repliesReceived = 0;
  // The same block serves as method result and as message reply, since either takes one object and
  // returns nothing.
  auto reply = runtime::makeBlock<MethodResult>([&](Object*) { ++repliesReceived; });
  send<void(Object*)>(methods.get(), sel("setMethodCallHandler:"), methodHandler.get());
  send<void(Object*)>(messages.get(), sel("setMessageHandler:"), messageHandler.get());
  send<void(Object*, Object*)>(methods.get(), sel("invokeMethod:arguments:"), text("a").get(), nullptr);
  send<void(Object*, Object*, Object*)>(methods.get(), sel("invokeMethod:arguments:result:"), text("b").get(), nullptr,
                                        reply.get());
  send<void(Object*)>(messages.get(), sel("sendMessage:"), text("c").get());
  send<void(Object*, Object*)>(messages.get(), sel("sendMessage:reply:"), text("d").get(), reply.get());
  // Made by hand, because the helper has no parameter for a task queue.
  auto queued = MethodChannel::alloc();
  send<Object*(Object*, Object*, Object*, Object*)>(queued.get(), sel("initWithName:binaryMessenger:codec:taskQueue:"),
                                                    text("q").get(), engine.get(), standardMethodCodec(),
                                                    send<Object*()>(engine.get(), sel("makeBackgroundTaskQueue")));
  send<void(Object*)>(queued.get(), sel("setMethodCallHandler:"), methodHandler.get());
  ASSERT_TRUE(dispatch::runUntilIdle());

  // The method channel "m" and the message channel "b" install without a queue, "q" with one. The
  // count of 2 also shows that an installation with a queue does not pass through the plain
  // selector as well.
  EXPECT_EQ(messengerCalls.install.load(), 2);
  EXPECT_EQ(messengerCalls.installWithTaskQueue.load(), 1);
  // Sends "a" and "c" have no reply block and "b" and "d" have one, which gives two of each kind
  // and two replies.
  EXPECT_EQ(messengerCalls.send.load(), 2);
  EXPECT_EQ(messengerCalls.sendWithReply.load(), 2);
  EXPECT_EQ(repliesReceived, 2);
}

// The handler answers the same call twice. The first answer, 1, is delivered and the second is
// dropped without an error, so the Dart callback runs once.
TEST_F(Channels, AReplyIsDeliveredOnce) {
  Id channel = methodChannel("halvora/twice");
  auto handler = runtime::makeBlock<MethodCallHandler>([](Object*, Object* result) {
    runtime::callBlock<MethodResult>(result, number(1).get());
    runtime::callBlock<MethodResult>(result, number(2).get());
  });
  send<void(Object*)>(channel.get(), sel("setMethodCallHandler:"), handler.get());
  std::vector<Id> results;
  dart.invokeMethod("halvora/twice", "m", nullptr, [&](Id value) { results.push_back(std::move(value)); });
  ASSERT_TRUE(dispatch::runUntilIdle());
  ASSERT_EQ(results.size(), 1U);
  EXPECT_TRUE(foundation::isEqual(results[0].get(), number(1).get()));
}

}  // namespace
}  // namespace orn::flutter
