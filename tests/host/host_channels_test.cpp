// The host's channels: what a drive's payloads become, how they cross in either direction and on
// which threads, and what the host's models hand out through their getters.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/host_channels.h"
#include "app/host_codec.h"
#include "app/host_models.h"
#include "app/payload_objects.h"
#include "platform/dispatch/main_queue.h"
#include "platform/flutter/flutter.h"
#include "platform/foundation/foundation.h"
#include "platform/foundation/json_conversion.h"
#include "platform/runtime/runtime.h"

namespace orn::host {
namespace {

using nlohmann::ordered_json;
using runtime::Id;
using runtime::Object;
using runtime::sel;
using runtime::send;

// Drives a HostChannels through its engine, the Dart side and the runtime, and checks what comes
// out. A payload goes from JSON through payloadObject to a host object, crosses the engine as
// encoded bytes, and is compared with what the far side decoded or echoed. Arrivals are
// asynchronous, so a test sends, then settles or runs the clock, and then reads its captured
// results and the counts. Both send and setNativeHandler return an empty optional on success and
// the reason as text on refusal. The model getters are tested last, without channels.
class HostChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::resetForTesting(); }
  void TearDown() override {
    // The channels are destroyed by hand because, as a member, they would otherwise live until
    // after TearDown and so outlast the dispatch reset.
    channels_.reset();
    dispatch::resetForTesting();
  }
  // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on and
  // its own checks run too.
  static void settle() { ASSERT_TRUE(dispatch::runUntilIdle(10.0)); }

  std::unique_ptr<HostChannels> channels_ = std::make_unique<HostChannels>();
};

constexpr const char* kCommonData =
    "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapFlutterOverlayAPI.sendHVLCommonData";

TEST_F(HostChannelsTest, APayloadCrossesToDartAndBackIntact) {
  // The "$" keys choose the object that is built: "$model" a host model with the named fields,
  // "$bytes" binary data from base64, "$float32" a typed list. A model may sit inside another's
  // list, as the alert does here. The outer array has one element, the argument list of a Pigeon
  // call.
  const ordered_json payload = ordered_json::parse(R"([{"$model": "FLTCarPlayCommonData", "fields": {
      "distance": 412.5, "type": "speed-camera",
      "upcomingAlerts": [{"$model": "Runner.SpeedLimitAlert", "fields": {"speedLimit": 60, "imageId": "sign_60"}}],
      "icon": {"$bytes": "iVBORw0KGgo="}, "lanes": {"$float32": [0.5, 1.5]}}}])");
  Id sent = payloadObject(payload);
  Id seenByDart;
  // This handler takes the place of the host's own Dart side for the channel, so the test sees the
  // encoded message itself.
  channels_->engine()->setDartHandler(kCommonData, [&](std::shared_ptr<foundation::Data> message, flutter::Engine::DartReply reply) {
    runtime::AutoreleaseScope scope;
    // The decoded object is retained because the scope above ends with the handler, while the
    // assertions read the object after settle.
    seenByDart = runtime::retain(send<Object*(Object*)>(hostMessageCodec(), sel("decode:"), message.get()));
    // Replying with the same bytes completes the round trip; the answered count of 1 below depends
    // on it.
    reply(message);
  });
  ASSERT_EQ(channels_->send({kCommonData, std::nullopt, sent, ChannelSide::Native, false}), std::nullopt);
  settle();

  const auto* list = foundation::valueAs<foundation::Array>(seenByDart.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1U);
  // The cast succeeds only if the codec rebuilt a HostModel; a plain dictionary with the same
  // fields would give null here.
  const auto* common = dynamic_cast<const HostModel*>(list->elements()[0].get());
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(runtime::className(common), "FLTCarPlayCommonData");
  EXPECT_EQ(foundation::toJson(common->field("type")), "speed-camera");
  EXPECT_EQ(foundation::toJson(common->field("distance")), 412.5);
  // Bytes travel as a Uint8List, as the standard format carries them.
  const auto* icon = dynamic_cast<const flutter::TypedData*>(common->field("icon"));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->data()->length(), 8U);
  const auto* lanes = dynamic_cast<const flutter::TypedData*>(common->field("lanes"));
  ASSERT_NE(lanes, nullptr);
  // The element type has to survive as well as the values: two Float32 elements, not a list of two
  // boxed numbers.
  EXPECT_EQ(lanes->type(), flutter::TypedDataType::Float32);
  EXPECT_EQ(lanes->elementCount(), 2U);
  const auto* alerts = foundation::valueAs<foundation::Array>(common->field("upcomingAlerts"));
  ASSERT_NE(alerts, nullptr);
  const auto* alert = dynamic_cast<const HostModel*>(alerts->elements()[0].get());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(runtime::className(alert), "Runner.SpeedLimitAlert");
  EXPECT_EQ(foundation::toJson(alert->field("speedLimit")), 60);
  EXPECT_EQ(channels_->counts().answered, 1U);
}

TEST_F(HostChannelsTest, EachSideAnswersWhatItGotAndARemovedHandlerAnswersNothing) {
  Id arguments = payloadObject(ordered_json::parse(R"({"speedLimit": 80})"));
  Id result;
  flutter::DartSide dart(channels_->engine());
  const auto call = [&] {
    // Clearing the last answer keeps a call that gets none from passing on the result of the call
    // before it.
    result = nullptr;
    dart.invokeMethod("halvora/navigation", "updateAlerts", arguments, [&](Id answer) { result = std::move(answer); },
                      hostMethodCodec());
    settle();
  };
  call();
  // The native handler echoes its arguments, so the answer equals the dictionary that was sent.
  EXPECT_EQ(foundation::toJson(result.get()), ordered_json::parse(R"({"speedLimit": 80})"));

  ASSERT_EQ(channels_->setNativeHandler("halvora/navigation", false), std::nullopt);
  call();
  // Compared by identity: a channel without a handler answers with the shared "not implemented"
  // object, which is neither null nor an error.
  EXPECT_EQ(result.get(), flutter::methodNotImplemented());
  ASSERT_EQ(channels_->setNativeHandler("halvora/navigation", true), std::nullopt);
  call();
  EXPECT_EQ(foundation::toJson(result.get()), ordered_json::parse(R"({"speedLimit": 80})"));
  // An unknown name is refused with a text that quotes it; setting a handler does not create the
  // channel.
  EXPECT_EQ(channels_->setNativeHandler("halvora/unknown", true), "the host has no channel \"halvora/unknown\"");
}

TEST_F(HostChannelsTest, SendsComeFromTheAskedSideAndThreadAtTheAskedRate) {
  // Native from the worker thread, Dart to a handler on a background queue, and a new channel.
  const auto always = [](ChannelSend message) { return [message](std::uint64_t) { return message; }; };
  // Four a second up to 20, beside two a second up to 10. Either series starts one interval from
  // now, not at once.
  channels_->sendRepeatedly(always({"halvora/pip_floating", "pipFrameInfo", nullptr, ChannelSide::Native, true}), 4, 20);
  channels_->sendRepeatedly(always({"halvora/warning_events", std::nullopt, nullptr, ChannelSide::Dart, false}), 2, 10);
  ASSERT_EQ(channels_->send({"halvora/lane_guidance", "show", nullptr, ChannelSide::Dart, false}), std::nullopt);
  ASSERT_TRUE(dispatch::runFor(4.9));
  settle();
  // At 4.9 s the first series has sent at 0.25 to 4.75 s, which is 19, and the second at 0.5 to
  // 4.5 s, which is 9. The single send makes 29.
  EXPECT_EQ(channels_->counts().sent, 19U + 9U + 1U);
  ASSERT_TRUE(dispatch::runFor(1));
  settle();
  const HostChannels::Counts counts = channels_->counts();
  // The last of both series fall at 5.0 s. By 5.9 s a series without its limit would have sent
  // again, at 5.25 or 5.5 s, so 31 shows that the limits hold too.
  EXPECT_EQ(counts.sent, 20U + 10U + 1U);
  EXPECT_EQ(counts.handled, counts.sent);
  EXPECT_EQ(counts.answered, counts.sent);

  EXPECT_EQ(counts.refused, 0U);
  // The method name must fit the kind of channel: a method channel needs one, and a basic message
  // channel takes none.
  EXPECT_EQ(channels_->send({"halvora/navigation", std::nullopt, nullptr, ChannelSide::Native, false}),
            "the channel \"halvora/navigation\" is a method channel");
  EXPECT_EQ(channels_->send({"halvora/warning_events", "m", nullptr, ChannelSide::Native, false}),
            "the channel \"halvora/warning_events\" is a basic message channel");
}

// A raw message reaches Dart byte for byte through the car display's messenger, unanswered, and
// bytes Dart cannot decode stop nothing.
TEST_F(HostChannelsTest, ARawMessageGoesOnTheMessengerAsItIs) {
  std::vector<std::vector<std::byte>> seenByDart;
  // The reply is left unused on purpose of the check below: messages that arrive but are never
  // replied to leave the answered count at 0.
  channels_->engine()->setDartHandler(kCommonData, [&](std::shared_ptr<foundation::Data> message, flutter::Engine::DartReply) {
    seenByDart.emplace_back(message->bytes().begin(), message->bytes().end());
  });
  runtime::Class* messenger = runtime::lookUpClass("Runner.CarDisplayMessenger");
  ASSERT_NE(messenger, nullptr);
  // The hook is a plain function pointer and cannot capture, so its list and the saved
  // implementation are statics. The hook also stays in place after the test, which rules out
  // locals.
  static std::vector<std::string> sendsSeen;
  static runtime::IMP savedSend = nullptr;
  static const bool hooked = runtime::hookMessage(
      messenger, sel("sendOnChannel:message:"),
      runtime::imp(+[](Object* self, runtime::SEL cmd, Object* channel, Object* message) {
        sendsSeen.push_back(foundation::valueAs<foundation::String>(channel)->utf8());
        // The original send has to be called on, or the message would be recorded but never reach
        // Dart.
        runtime::callImp<void(Object*, Object*)>(savedSend, self, cmd, channel, message);
      }),
      &savedSend);
  ASSERT_TRUE(hooked);
  // The list outlives a run of the test, so a repeated run in the same process must start from
  // empty.
  sendsSeen.clear();

  // Three cases: bytes as given, two bytes filled up with zeros to "size", and an empty message,
  // which still has to arrive.
  for (const char* raw : {R"({"$raw": "DAIHAmE="})", R"({"$raw": "CP8=", "size": 65537})", R"({"$raw": ""})"}) {
    ASSERT_EQ(channels_->send({kCommonData, std::nullopt, payloadObject(ordered_json::parse(raw)), ChannelSide::Native,
                               false, true}),
              std::nullopt);
  }
  settle();
  ASSERT_EQ(seenByDart.size(), 3U);
  EXPECT_EQ(seenByDart[0], (std::vector<std::byte>{std::byte{0x0C}, std::byte{0x02}, std::byte{0x07}, std::byte{0x02},
                                                   std::byte{0x61}}));
  ASSERT_EQ(seenByDart[1].size(), 65537U);
  EXPECT_EQ(seenByDart[1][1], std::byte{0xFF});
  EXPECT_EQ(seenByDart[1].back(), std::byte{0});
  EXPECT_TRUE(seenByDart[2].empty());
  EXPECT_EQ(sendsSeen, std::vector<std::string>(3, kCommonData));
  EXPECT_EQ(channels_->counts().sent, 3U);
  EXPECT_EQ(channels_->counts().answered, 0U);

  // With the host's own Dart side, which cannot decode the cut list: it answers nothing, and the
  // next message goes on.
  channels_ = std::make_unique<HostChannels>();
  ASSERT_EQ(channels_->send({kCommonData, std::nullopt, payloadObject(ordered_json::parse(R"({"$raw": "DAIHAmE="})")),
                             ChannelSide::Native, false, true}),
            std::nullopt);
  ASSERT_EQ(channels_->send({kCommonData, std::nullopt, payloadObject(ordered_json::parse(R"({"$raw": "AQ=="})")),
                             ChannelSide::Native, false, true}),
            std::nullopt);
  settle();
  // Two messages went out and one was handled: the undecodable one is not counted.
  EXPECT_EQ(channels_->counts().handled, 1U);

  const std::string refused = "a raw message is a basic message from the native side";
  // Either condition alone is enough for the refusal: the first send is from Dart, the second goes
  // to a method channel.
  EXPECT_EQ(channels_->send({kCommonData, std::nullopt, nullptr, ChannelSide::Dart, false, true}), refused);
  EXPECT_EQ(channels_->send({"halvora/navigation", "m", nullptr, ChannelSide::Native, false, true}), refused);
}

TEST(HostModels, GettersHandOutTheFieldsInTheirOwnShapes) {
  Id camera = makeHostModel("Runner.CameraWarning",
                            {{"distance", foundation::Number::of(250.5)},
                             {"speedLimit", foundation::Number::of(80LL)},
                             {"code", foundation::Number::of(-4LL)},
                             {"imagePath", runtime::make<foundation::String>("/var/mobile/cam.png")}});
  ASSERT_NE(camera, nullptr);
  // Every send names the C type it expects back, because the getters return plain values as well
  // as objects: double, int, long and a C string.
  EXPECT_EQ(send<double()>(camera.get(), sel("distance")), 250.5);
  EXPECT_EQ(send<int()>(camera.get(), sel("speedLimit")), 80);
  EXPECT_EQ(send<long()>(camera.get(), sel("code")), -4L);
  EXPECT_STREQ(send<const char*()>(camera.get(), sel("imagePath")), "/var/mobile/cam.png");
  // A field the class has but the model was not given reads as nil, whereas a getter the class
  // lacks is not responded to at all.
  EXPECT_EQ(send<Object*()>(camera.get(), sel("type")), nullptr);
  EXPECT_FALSE(runtime::respondsTo(camera.get(), sel("upcomingAlerts")));

  Id traffic = makeHostModel("halvora_TrafficAlert", {});
  EXPECT_THROW(send<Object*()>(traffic.get(), sel("code")), runtime::Exception);
  // An unknown class gives null when a model is made directly, but an exception when it is named
  // in a payload.
  EXPECT_EQ(makeHostModel("Runner.Unknown", {}), nullptr);
  EXPECT_THROW(payloadObject(ordered_json::parse(R"({"$model": "Runner.Unknown"})")), UnknownModelClass);
}

}  // namespace
}  // namespace orn::host
