// The host's channel traffic through the real Flutter channel classes with the probe's
// interceptions and messenger wrappers in place: every handler and reply of the host gets the
// very objects it would get without the probe, and what a host callback raises reaches the host
// unchanged, whether or not a measurement runs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "activation/activation.h"
#include "pipeline/pipeline.h"
#include "platform/bundle/bundle.h"
#include "platform/dispatch/main_queue.h"
#include "platform/flutter/flutter.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

namespace {

using nlohmann::ordered_json;
using orn::runtime::Id;
using orn::runtime::Object;
using orn::runtime::SEL;
using orn::runtime::sel;
using orn::runtime::send;
namespace dispatch = orn::dispatch;
namespace flutter = orn::flutter;
namespace foundation = orn::foundation;
namespace runtime = orn::runtime;

// A codec that carries each value as a fresh 8-byte token and gives back the very object it was
// given, so that object identity survives the trip and any substitution shows.
class IdentityCodec {
 public:
  // Stores the value under a new token and returns data holding only the token's eight bytes. The
  // first call issues token 1, and encoding the same object twice gives two different tokens. One
  // lock covers the counter and the map, so two threads encoding at once cannot share a token.
  static Object* encode(Object* value) {
    std::lock_guard lock(mutex());
    const std::uint64_t token = ++next();
    std::vector<std::byte> bytes(sizeof token);
    std::memcpy(bytes.data(), &token, sizeof token);
    values()[token] = runtime::retainAs(value);
    return runtime::autoreleased(runtime::make<foundation::Data>(std::move(bytes)));
  }

  // Reads the token back and looks up the object stored for it. The token crosses in the machine's
  // own byte order, which is enough because both ends are in this process.
  static Object* decode(Object* message) {
    const auto* data = foundation::valueAs<foundation::Data>(message);
    // A null message, another type or any length other than eight bytes decodes to null, so a
    // replaced payload fails the pointer comparisons in the tests.
    if (data == nullptr || data->bytes().size() != sizeof(std::uint64_t)) return nullptr;
    std::uint64_t token = 0;
    std::memcpy(&token, data->bytes().data(), sizeof token);
    std::lock_guard lock(mutex());
    const auto found = values().find(token);
    // A token that was never issued gives null. The pointer returned is borrowed: the map keeps
    // the reference, and nothing erases entries.
    return found == values().end() ? nullptr : found->second.get();
  }

  static Object* messageCodec() {
    // The static initialiser runs once per process, so the class name is registered once although
    // every test asks for the codec in both the idle and the measuring run.
    static const Id codec = [] {
      runtime::Class* cls = runtime::registerClass("TestIdentityMessageCodec", runtime::rootClass(), "/test/Runner");
      cls->addMethod("encode:", &encodeValue, "@24@0:8@16");
      cls->addMethod("decode:", &decodeValue, "@24@0:8@16");
      return Id(runtime::make<Object>(cls));
    }();
    return codec.get();
  }

  static Object* methodCodec() {
    static const Id codec = [] {
      runtime::Class* cls = runtime::registerClass("TestIdentityMethodCodec", runtime::rootClass(), "/test/Runner");
      // Calls, success envelopes and error envelopes all travel as the same kind of token, so one
      // encode and decode pair serves the whole method protocol, and an envelope decodes to the
      // object that was put in it.
      cls->addMethod("encodeMethodCall:", &encodeValue, "@24@0:8@16");
      cls->addMethod("decodeMethodCall:", &decodeValue, "@24@0:8@16");
      cls->addMethod("encodeSuccessEnvelope:", &encodeValue, "@24@0:8@16");
      cls->addMethod("encodeErrorEnvelope:", &encodeValue, "@24@0:8@16");
      cls->addMethod("decodeEnvelope:", &decodeValue, "@24@0:8@16");
      return Id(runtime::make<Object>(cls));
    }();
    return codec.get();
  }

 private:
  // Has the receiver and selector parameters that a method implementation needs. They match the
  // registered encoding "@24@0:8@16": an object returned, 24 bytes of arguments, the receiver at
  // 0, the selector at 8 and the one object argument at 16.
  static Object* encodeValue(Object*, SEL, Object* value) { return encode(value); }
  static Object* decodeValue(Object*, SEL, Object* message) { return decode(message); }
  // Guards both the counter and the map below. All three are function-local statics, so each
  // exists by the time of its first use.
  static std::mutex& mutex() {
    static std::mutex lock;
    return lock;
  }
  static std::uint64_t& next() {
    static std::uint64_t counter = 0;
    return counter;
  }
  static std::map<std::uint64_t, Id>& values() {
    static std::map<std::uint64_t, Id> kept;
    return kept;
  }
};

Id text(std::string_view value) { return runtime::make<foundation::String>(value); }

// The parameter says whether a measurement runs: true starts the pipeline before the test, false
// leaves the probe activated but idle.
class ChannelPassThrough : public ::testing::TestWithParam<bool> {
 protected:
  // The order matters: the folder and its Info.json come first, then the folder becomes the main
  // bundle, and only then is the probe activated for the identifier written there. The process id
  // in the folder name keeps concurrent runs apart.
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("orrindel-passthrough-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the bundle folder is set.
    std::ofstream(folder_ / "Info.json") << R"({"CFBundleIdentifier":"vn.test.host","CFBundleShortVersionString":"1","CFBundleVersion":"1"})";
    orn::bundle::setMainBundleFolderForTesting(folder_);
    ASSERT_TRUE(orn::activation::activateForTarget("vn.test.host"));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    dispatch::resetForTesting();
    if (measuring()) ORNStartPipeline("pass-through");
  }
  // Stops the pipeline in the idle run too, then clears the queue so that no work left by one test
  // runs in the next.
  void TearDown() override {
    ORNStopPipeline();
    dispatch::resetForTesting();
  }

  static bool measuring() { return GetParam(); }

  // A channel on the engine; `method` chooses a method channel.
  Id channel(const std::string& name, bool method) {
    // Temporaries autoreleased while the channel is built go when this scope ends. The channel is
    // retained in the return expression, which is evaluated before the scope closes, so it
    // outlives them.
    runtime::AutoreleaseScope scope;
    Id allocated = method ? Id(flutter::MethodChannel::alloc()) : Id(flutter::BasicMessageChannel::alloc());
    Object* codec = method ? IdentityCodec::methodCodec() : IdentityCodec::messageCodec();
    return runtime::retain(send<Object*(Object*, Object*, Object*)>(
        allocated.get(), sel("initWithName:binaryMessenger:codec:"), text(name).get(), engine_.get(), codec));
  }

  // The assertion only leaves this helper when the queue does not become idle in time; the calling
  // test goes on to its own checks.
  static void settle() { ASSERT_TRUE(dispatch::runUntilIdle(5.0)); }

  // The calls the probe recorded on a boundary key, 0 when it has none.
  static std::uint64_t recordedCalls(const std::string& key) {
    // A key that was never recorded reads as 0 rather than an error, which lets the idle run use
    // the same comparisons as the measuring one.
    const ordered_json traffic = ORNPipelineSnapshot()["channelCoverage"]["traffic"];
    return traffic.contains(key) ? traffic[key]["calls"].get<std::uint64_t>() : 0;
  }

  // Must stay declared before dart_, which is constructed from it. Both are new for each test, so
  // no handler carries over.
  std::shared_ptr<flutter::Engine> engine_ = flutter::Engine::create();
  flutter::DartSide dart_{engine_};
  static inline std::filesystem::path folder_;
};

TEST_P(ChannelPassThrough, BasicMessagesAndRepliesReachTheHostAsTheVeryObjectsSent) {
  Id native = channel("halvora/alerts", false);
  Id fromDart = text("from dart"), nativeAnswer = text("native answer");
  Object* nativeSaw = nullptr;
  Object* dartGotBack = nullptr;
  // The block captures locals by reference, as do the others in these tests, so the queue has to
  // be drained before the test body ends.
  Id handler = runtime::makeBlock<flutter::MessageHandler>([&](Object* message, Object* reply) {
    nativeSaw = message;
    runtime::callBlock<flutter::MessageReply>(reply, nativeAnswer.get());
  });
  send<void(Object*)>(native.get(), sel("setMessageHandler:"), handler.get());
  dart_.sendMessage("halvora/alerts", fromDart, [&](const Id& reply) { dartGotBack = reply.get(); }, IdentityCodec::messageCodec());
  settle();
  // Compares addresses, not contents: an equal string in a different object would fail here.
  EXPECT_EQ(nativeSaw, fromDart.get());
  EXPECT_EQ(dartGotBack, nativeAnswer.get());

  Id fromNative = text("from native"), dartAnswer = text("dart answer");
  Object* dartSaw = nullptr;
  Object* nativeGotBack = nullptr;
  dart_.setMessageHandler(
      "halvora/alerts", [&](Object* message) { dartSaw = message; return dartAnswer; }, IdentityCodec::messageCodec());
  Id reply = runtime::makeBlock<flutter::MessageReply>([&](Object* answer) { nativeGotBack = answer; });
  send<void(Object*, Object*)>(native.get(), sel("sendMessage:reply:"), fromNative.get(), reply.get());
  settle();
  EXPECT_EQ(dartSaw, fromNative.get());
  EXPECT_EQ(nativeGotBack, dartAnswer.get());

  // One message went each way and each got a reply, so each of the eight keys stands at 1. They
  // are two levels, basic and wire, times two directions, times message and reply.
  const std::uint64_t expected = measuring() ? 1 : 0;
  for (const char* key : {"halvora/alerts/basic-in", "halvora/alerts/basic-in-reply", "halvora/alerts/wire-in",
                          "halvora/alerts/wire-in-reply", "halvora/alerts/basic-out", "halvora/alerts/basic-out-reply",
                          "halvora/alerts/wire-out", "halvora/alerts/wire-out-reply"}) {
    EXPECT_EQ(recordedCalls(key), expected) << key;
  }
}

TEST_P(ChannelPassThrough, MethodCallsAndResultsReachTheHostAsTheVeryObjectsSent) {
  Id native = channel("halvora/route", true);
  // The array itself is compared later, so a rebuilt array with the same two elements would not
  // pass.
  Id arguments = runtime::make<foundation::Array>(std::vector<Id>{text("speedLimit"), text("60")});
  Id nativeResult = text("native result");
  Object* nativeSawArguments = nullptr;
  Object* dartGotBack = nullptr;
  Id handler = runtime::makeBlock<flutter::MethodCallHandler>([&](Object* call, Object* result) {
    nativeSawArguments = send<Object*()>(call, sel("arguments"));
    runtime::callBlock<flutter::MethodResult>(result, nativeResult.get());
  });
  send<void(Object*)>(native.get(), sel("setMethodCallHandler:"), handler.get());
  dart_.invokeMethod("halvora/route", "updateAlerts", arguments, [&](const Id& result) { dartGotBack = result.get(); },
                     IdentityCodec::methodCodec());
  settle();
  EXPECT_EQ(nativeSawArguments, arguments.get());
  EXPECT_EQ(dartGotBack, nativeResult.get());

  Id dartResult = text("dart result");
  Object* dartSawArguments = nullptr;
  Object* nativeGotBack = nullptr;
  dart_.setMethodCallHandler(
      "halvora/route",
      [&](const flutter::MethodCall& call) {
        dartSawArguments = call.arguments().get();
        return dartResult;
      },
      IdentityCodec::methodCodec());
  Id result = runtime::makeBlock<flutter::MethodResult>([&](Object* answer) { nativeGotBack = answer; });
  send<void(Object*, Object*, Object*)>(native.get(), sel("invokeMethod:arguments:result:"), text("pipState").get(),
                                        arguments.get(), result.get());
  settle();
  EXPECT_EQ(dartSawArguments, arguments.get());
  EXPECT_EQ(nativeGotBack, dartResult.get());
  // Both directions share this one key, unlike the basic channel's separate in and out keys: one
  // call from Dart and one from native make 2.
  EXPECT_EQ(recordedCalls("halvora/route/method-boundary"), measuring() ? 2U : 0U);
}

TEST_P(ChannelPassThrough, BinaryMessagesAndRepliesAreTheVeryBytesSent) {
  const std::string name = "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapOverlayRenderer.getCommonData";
  // The first channel made on the engine lets the probe take over its messenger's operations.
  Id made = channel(name, false);
  // The length is given explicitly: four escaped bytes and two letters make 6.
  auto message = runtime::make<foundation::Data>(std::string_view("\x0c\x01\x07\x02hi", 6));
  auto answer = runtime::make<foundation::Data>(std::string_view("\x01", 1));
  Object* nativeSaw = nullptr;
  Id handler = runtime::makeBlock<flutter::BinaryMessageHandler>([&](Object* received, Object* reply) {
    nativeSaw = received;
    runtime::callBlock<flutter::BinaryReply>(reply, answer.get());
  });
  // Goes to the engine directly, without a channel object or codec, so only the wire keys are
  // expected to count.
  send<long long(Object*, Object*)>(engine_.get(), sel("setMessageHandlerOnChannel:binaryMessageHandler:"),
                                    text(name).get(), handler.get());
  std::shared_ptr<foundation::Data> dartGotBack;
  engine_->sendFromDart(name, message, [&](std::shared_ptr<foundation::Data> reply) { dartGotBack = std::move(reply); });
  settle();
  EXPECT_EQ(nativeSaw, message.get());
  // Shared pointers compare by address, so this too checks for the same object and not for equal
  // bytes.
  EXPECT_EQ(dartGotBack, answer);

  Object* nativeGotBack = nullptr;
  engine_->setDartHandler(name, [&](std::shared_ptr<foundation::Data>, flutter::Engine::DartReply reply) { reply(answer); });
  Id reply = runtime::makeBlock<flutter::BinaryReply>([&](Object* received) { nativeGotBack = received; });
  send<void(Object*, Object*, Object*)>(engine_.get(), sel("sendOnChannel:message:binaryReply:"), text(name).get(),
                                        message.get(), reply.get());
  settle();
  EXPECT_EQ(nativeGotBack, answer.get());
  const std::uint64_t expected = measuring() ? 1 : 0;
  for (const char* direction : {"/wire-in", "/wire-in-reply", "/wire-out", "/wire-out-reply"}) {
    EXPECT_EQ(recordedCalls(name + direction), expected) << direction;
  }
}

// What a host callback raises leaves the main loop as it would without the probe, and the next
// crossing is recorded as usual.
TEST_P(ChannelPassThrough, WhatTheHostsCallbacksRaiseReachesTheHostUnchanged) {
  const struct {
    const char* name;
    std::function<void()> raise;
    std::string expected;
  } raisers[] = {
      {"runtime exception", [] { throw runtime::Exception("NSRangeException", "index 3 beyond bounds"); },
       "index 3 beyond bounds"},
      {"C++ exception", [] { throw std::out_of_range("no alert 3"); }, "no alert 3"},
  };
  // The two channels have different names, so their counts stay apart.
  Id basic = channel("halvora/raising", false);
  Id method = channel("halvora/raising_calls", true);
  for (const auto& raiser : raisers) {
    SCOPED_TRACE(raiser.name);
    // Runs the queue and expects the callback's exception to come out of it. An exception of any
    // other type is not caught here and fails the test.
    const auto expectRaised = [&] {
      try {
        dispatch::runUntilIdle(5.0);
        ADD_FAILURE() << "nothing was raised";
      } catch (const runtime::Exception& raised) {
        EXPECT_EQ(raised.reason(), raiser.expected);
      } catch (const std::out_of_range& raised) {
        EXPECT_EQ(std::string(raised.what()), raiser.expected);
      }
      // Drains what the exception left in the queue, so the next crossing starts from an idle
      // loop.
      settle();
    };
    // The channels serve both raisers, so counts are compared with those before the pass. When
    // measuring, the first pass goes from 0 to 1 and the second from 1 to 2.
    const std::uint64_t basicBefore = recordedCalls("halvora/raising/basic-in");
    const std::uint64_t methodBefore = recordedCalls("halvora/raising_calls/method-boundary");
    const std::uint64_t replyBefore = recordedCalls("halvora/raising/basic-out-reply");

    // Raises without calling its reply, so the exception is the only thing that leaves the
    // handler.
    Id basicHandler = runtime::makeBlock<flutter::MessageHandler>([&](Object*, Object*) { raiser.raise(); });
    send<void(Object*)>(basic.get(), sel("setMessageHandler:"), basicHandler.get());
    dart_.sendMessage("halvora/raising", text("m"), {}, IdentityCodec::messageCodec());
    expectRaised();

    Id methodHandler = runtime::makeBlock<flutter::MethodCallHandler>([&](Object*, Object*) { raiser.raise(); });
    send<void(Object*)>(method.get(), sel("setMethodCallHandler:"), methodHandler.get());
    dart_.invokeMethod("halvora/raising_calls", "m", nullptr, {}, IdentityCodec::methodCodec());
    expectRaised();

    // Echoes the message so that a reply comes back to native, where the reply block is the one
    // that raises.
    dart_.setMessageHandler("halvora/raising", [](Object* message) { return runtime::retainAs(message); },
                            IdentityCodec::messageCodec());
    Id reply = runtime::makeBlock<flutter::MessageReply>([&](Object*) { raiser.raise(); });
    send<void(Object*, Object*)>(basic.get(), sel("sendMessage:reply:"), text("r").get(), reply.get());
    expectRaised();

    // Each crossing counted once, the raising ones included.
    const std::uint64_t step = measuring() ? 1 : 0;
    EXPECT_EQ(recordedCalls("halvora/raising/basic-in"), basicBefore + step);
    EXPECT_EQ(recordedCalls("halvora/raising_calls/method-boundary"), methodBefore + step);
    EXPECT_EQ(recordedCalls("halvora/raising/basic-out-reply"), replyBefore + step);
  }
}

// Bool() gives false and then true, so each test runs once as Idle and once as Measuring.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutAMeasurement, ChannelPassThrough, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& run) { return run.param ? "Measuring" : "Idle"; });

}  // namespace
