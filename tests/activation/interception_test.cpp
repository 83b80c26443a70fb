// The interception table's shims in the target host. This executable defines the observers
// itself, which take the place of the probe's own (the dynamic linker binds the library's calls
// to the executable's definitions), so each test sees exactly what a shim hands its observer.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "activation/activation.h"
#include "evidence/evidence.h"
#include "messenger/messenger.h"
#include "pipeline/pipeline.h"
#include "platform/bundle/bundle.h"
#include "platform/dispatch/main_queue.h"
#include "platform/flutter/flutter.h"
#include "platform/foundation/foundation.h"
#include "platform/location/location_manager.h"
#include "platform/media/media.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "session/probe.h"

using orn::runtime::Object;

namespace recorded {
std::mutex mutex;
std::vector<std::string> calls;
std::atomic<std::uint64_t> framesSeenByLayerBeforeObserver{0};
std::atomic<bool> warningChannel{false};
Object* lastObject = nullptr;
Object* lastArgument = nullptr;
bool lastFlag = false;

void note(std::string call) {
  std::lock_guard lock(mutex);
  calls.push_back(std::move(call));
}
}  // namespace recorded

void ORNRegisterController(Object* controller, std::string_view event) {
  recorded::lastObject = controller;
  recorded::note("register:" + std::string(event));
}
void ORNObserveFrame(Object* layer, orn::media::SampleBufferRef sampleBuffer) {
  auto* displayLayer = dynamic_cast<orn::media::SampleBufferDisplayLayer*>(layer);
  if (displayLayer && sampleBuffer) recorded::framesSeenByLayerBeforeObserver += displayLayer->enqueuedFrameCount();
}
void ORNObserveSleepArgument(Object* object, std::string_view property, bool value) {
  recorded::lastObject = object;
  recorded::lastFlag = value;
  recorded::note("sleep:" + std::string(property));
}
void ORNObserveImageFactory(Object* image, std::string_view name) {
  recorded::lastObject = image;
  recorded::note("image:" + std::string(name));
}
void ORNObserveGPSRequest(Object* manager, std::string_view selectorName, Object* setterArgument) {
  recorded::lastObject = manager;
  recorded::lastArgument = setterArgument;
  auto* location = dynamic_cast<orn::location::LocationManager*>(manager);
  recorded::note("gps:" + std::string(selectorName) + ":" +
                 (location && location->allowsBackgroundUpdates() ? "manager-allows" : "manager-refuses"));
}
void ORNChannelHandlerInstalled(Object*, bool present) { recorded::note(present ? "handler:yes" : "handler:no"); }
bool ORNWarningChannel(Object*) { return recorded::warningChannel.load(); }
void ORNObserveMethod(Object* channel, std::optional<std::string_view> method, Object*) {
  recorded::lastObject = channel;
  recorded::note(method ? "method:\"" + std::string(*method) + "\"" : "method:not-a-string");
}
void ORNObserveCall(Object* call, Object* channel) {
  recorded::lastObject = channel;
  recorded::lastArgument = call;
  recorded::note("call");
}

namespace {

using namespace orn;
using runtime::send;
using runtime::sel;

class Interception : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("orrindel-interception-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "Info.json") << R"({"CFBundleIdentifier":"vn.test.host","CFBundleShortVersionString":"1","CFBundleVersion":"1"})";
    bundle::setMainBundleFolderForTesting(folder_);
    ASSERT_TRUE(activation::activateForTarget("vn.test.host"));
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
  void SetUp() override {
    dispatch::resetForTesting();
    std::lock_guard lock(recorded::mutex);
    recorded::calls.clear();
  }
  static std::vector<std::string> calls() {
    std::lock_guard lock(recorded::mutex);
    return recorded::calls;
  }
  static runtime::Id text(const char* value) { return runtime::make<foundation::String>(value); }
  static inline std::filesystem::path folder_;
};

TEST_F(Interception, FramesFromAnyThreadReachTheObserverBeforeTheLayerUnchanged) {
  auto layer = media::SampleBufferDisplayLayer::create();
  const media::SampleBuffer frame =
      media::makeVideoFrame({640, 360}, media::kPixelFormat32BGRA, media::MediaTime::make(3003, 30000));
  std::vector<std::thread> renderers;
  for (int thread = 0; thread < 4; ++thread) {
    renderers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) send<void(media::SampleBufferRef)>(layer.get(), sel("enqueueSampleBuffer:"), &frame);
    });
  }
  for (auto& renderer : renderers) renderer.join();
  EXPECT_EQ(layer->enqueuedFrameCount(), 400u);
  // Frame n is observed while the layer holds fewer than n frames: the observer always runs first.
  EXPECT_LT(recorded::framesSeenByLayerBeforeObserver.load(), 400u * 400u / 2u + 1u);
  auto displayed = layer->displayedFrame();
  ASSERT_TRUE(displayed.has_value());
  EXPECT_EQ(media::videoDimensions(media::formatDescription(&*displayed)).width, 640);
}

TEST_F(Interception, InitializerReturningNullIsPassedBackAndReported) {
  media::setPictureInPictureSupported(false);
  auto controller = media::PictureInPictureController::alloc();
  Object* result = send<Object*(Object*)>(controller.get(), sel("initWithPlayerLayer:"), nullptr);
  media::setPictureInPictureSupported(true);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(recorded::lastObject, nullptr);
  EXPECT_EQ(calls(), std::vector<std::string>{"register:init-player-layer"});
}

TEST_F(Interception, BeforeShimsHandTheFlagFirstAndBoxTheLocationSetterArgument) {
  auto manager = location::LocationManager::create();
  manager->setAllowsBackgroundUpdates(true);
  send<void(bool)>(manager.get(), sel("setAllowsBackgroundLocationUpdates:"), false);
  EXPECT_EQ(calls(), std::vector<std::string>{"gps:setAllowsBackgroundLocationUpdates:manager-allows"});
  const auto* boxed = foundation::valueAs<foundation::Number>(recorded::lastArgument);
  ASSERT_NE(boxed, nullptr);
  EXPECT_TRUE(boxed->isBoolean());
  EXPECT_FALSE(boxed->boolValue());
  EXPECT_FALSE(manager->allowsBackgroundUpdates());

  send<void(bool)>(&ui::Application::shared(), sel("setIdleTimerDisabled:"), true);
  EXPECT_EQ(recorded::lastObject, &ui::Application::shared());
  EXPECT_TRUE(recorded::lastFlag);
  EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
}

TEST_F(Interception, ImageFactoriesReturnTheImageAndReportItsName) {
  ui::addNamedImage("speed_limit_60", {24, 24});
  Object* image = send<Object*(Object*)>(runtime::lookUpClass("UIImage"), sel("imageNamed:"), text("speed_limit_60").get());
  EXPECT_NE(image, nullptr);
  EXPECT_EQ(recorded::lastObject, image);
  Object* missing = send<Object*(Object*)>(runtime::lookUpClass("UIImage"), sel("imageNamed:"), text("absent").get());
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(calls(), (std::vector<std::string>{"image:speed_limit_60", "image:absent"}));
}

class ChannelInterception : public Interception {
 protected:
  void SetUp() override {
    Interception::SetUp();
    engine_ = flutter::Engine::create();
    Object* codec = send<Object*()>(runtime::lookUpClass("FlutterStandardMethodCodec"), sel("sharedInstance"));
    auto channel = flutter::MethodChannel::alloc();
    channel_ = runtime::retain(send<Object*(Object*, Object*, Object*)>(
        channel.get(), sel("initWithName:binaryMessenger:codec:"), text("halvora/warnings").get(), engine_.get(), codec));
    ASSERT_NE(channel_, nullptr);
  }
  void TearDown() override { recorded::warningChannel = false; }

  // A host handler that counts its calls and answers with the method's name.
  runtime::Id countingHandler() {
    return runtime::makeBlock<flutter::MethodCallHandler>([this](Object* call, Object* result) {
      ++hostCalls_;
      runtime::callBlock<flutter::MethodResult>(result, send<Object*()>(call, sel("method")));
    });
  }

  int callFromDart() {
    int answered = 0;
    flutter::DartSide(engine_).invokeMethod("halvora/warnings", "speedLimit", nullptr, [&answered](runtime::Id) { ++answered; });
    dispatch::runUntilIdle(5.0);
    return answered;
  }

  std::shared_ptr<flutter::Engine> engine_;
  runtime::Id channel_;
  int hostCalls_ = 0;
};

TEST_F(ChannelInterception, HandlerIsPassedUnchangedOutsideWarningChannels) {
  send<void(Object*)>(channel_.get(), sel("setMethodCallHandler:"), nullptr);
  EXPECT_FALSE(engine_->hasNativeHandler("halvora/warnings"));
  auto handler = countingHandler();
  send<void(Object*)>(channel_.get(), sel("setMethodCallHandler:"), handler.get());
  EXPECT_EQ(callFromDart(), 1);
  EXPECT_EQ(hostCalls_, 1);
  EXPECT_EQ(calls(), (std::vector<std::string>{"handler:no", "handler:yes"}));
}

TEST_F(ChannelInterception, ObservingHandlerSeesEachCallThenCallsTheHostEvenAfterTheChannelIsGone) {
  recorded::warningChannel = true;
  auto handler = countingHandler();
  send<void(Object*)>(channel_.get(), sel("setMethodCallHandler:"), handler.get());
  handler.reset();  // the observing handler holds the host's handler
  EXPECT_EQ(callFromDart(), 1);
  EXPECT_EQ(hostCalls_, 1);
  EXPECT_EQ(recorded::lastObject, channel_.get());
  EXPECT_NE(recorded::lastArgument, nullptr);

  runtime::WeakId weakChannel = channel_;
  channel_.reset();
  ASSERT_TRUE(weakChannel.expired()) << "the observing handler must not keep the channel alive";
  EXPECT_EQ(callFromDart(), 1);
  EXPECT_EQ(hostCalls_, 2);
  EXPECT_EQ(recorded::lastObject, nullptr);
  EXPECT_EQ(calls(), (std::vector<std::string>{"handler:yes", "call", "call"}));
}

// The shim hands the method's name on as it is, the empty one included, and says when the host's
// value is not a string at all.
TEST_F(ChannelInterception, InvocationsHandTheMethodNameOrSayItIsNoString) {
  send<void(Object*, Object*)>(channel_.get(), sel("invokeMethod:arguments:"), text("").get(), nullptr);
  send<void(Object*, Object*)>(channel_.get(), sel("invokeMethod:arguments:"), text("routeUpdated").get(), nullptr);
  const runtime::Id number = foundation::Number::of(3);
  EXPECT_THROW(send<void(Object*, Object*)>(channel_.get(), sel("invokeMethod:arguments:"), number.get(), nullptr),
               runtime::Exception)
      << "the host framework refuses it, after the observer saw it";
  EXPECT_THROW(send<void(Object*, Object*, Object*)>(channel_.get(), sel("invokeMethod:arguments:result:"), number.get(),
                                                     nullptr, nullptr),
               runtime::Exception);
  EXPECT_EQ(recorded::lastObject, channel_.get());
  EXPECT_EQ(calls(), (std::vector<std::string>{"method:\"\"", "method:\"routeUpdated\"", "method:not-a-string",
                                               "method:not-a-string"}));
}

}  // namespace
