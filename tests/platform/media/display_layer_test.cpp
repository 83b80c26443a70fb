/*
 * Checks that video frames enter a display layer through message sends, and that players and
 * layers keep their state. The main test hooks the enqueue method of a layer subclass, counts each
 * call there and passes it on to the saved implementation, so the shim's count and the layer's own
 * count can be compared. Four threads send at once, which also tests the layer's counting under
 * contention. The other tests cover flushing, null input, the display sleep setting and the tie
 * between a player and its layer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/media/player.h"
#include "platform/media/player_layer.h"
#include "platform/media/sample_buffer_display_layer.h"
#include "platform/runtime/runtime.h"

namespace orn::media {
namespace {

using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// Replacing the enqueue method of a layer subclass shows that every frame reaches the layer through
// a message send.
std::atomic<int> framesSeenByShim{0};
// The implementation found by hookMessage before the replacement. It is written before the render
// threads start and is read by them without a lock.
runtime::IMP savedEnqueue = nullptr;

// Stands in for the enqueue method on several threads at once, hence the atomic counter. It must
// forward the call, or the layer would never see the frame.
void countingEnqueue(Object* self, SEL cmd, SampleBufferRef buffer) {
  framesSeenByShim.fetch_add(1);
  runtime::callImp<void(SampleBufferRef)>(savedEnqueue, self, cmd, buffer);
}

TEST(SampleBufferDisplayLayer, FramesFromSeveralThreadsAllReachTheLayerThroughSends) {
  // The hook goes on a subclass made for this test, so the layers created by the other tests keep
  // the plain method.
  runtime::Class* hooked =
      runtime::registerClass("TestHookedDisplayLayer", sampleBufferDisplayLayerClass(), "/test/Test.app/Test");
  ASSERT_NE(hooked, nullptr);
  ASSERT_TRUE(runtime::hookMessage(hooked, sel("enqueueSampleBuffer:"), runtime::imp(&countingEnqueue), &savedEnqueue));
  auto layer = runtime::make<SampleBufferDisplayLayer>(hooked);

  constexpr int kThreads = 4;
  constexpr int kFramesPerThread = 500;
  std::vector<std::thread> renderers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; `layer` by
    // reference, as it outlives the joins below.
    renderers.emplace_back([&layer, t] {
      for (int i = 0; i < kFramesPerThread; ++i) {
        // A thread's times start at t * 10000 and it makes 500 frames, so no two frames share a
        // time: thread 2, frame 7 gets 20007/30.
        const SampleBuffer frame = makeVideoFrame({640, 360}, kPixelFormat32BGRA, MediaTime::make(t * 10000 + i, 30));
        // The frame dies at the end of this iteration, so a layer that kept just this pointer
        // would be left with a dangling one.
        send<void(SampleBufferRef)>(layer.get(), sel("enqueueSampleBuffer:"), &frame);
      }
    });
  }
  for (std::thread& renderer : renderers) renderer.join();

  // Both counts must be 4 * 500 = 2000. A lower shim count would mean frames that bypassed the
  // send, a lower layer count lost updates.
  EXPECT_EQ(framesSeenByShim.load(), kThreads * kFramesPerThread);
  EXPECT_EQ(layer->enqueuedFrameCount(), static_cast<std::uint64_t>(kThreads * kFramesPerThread));
  const std::optional<SampleBuffer> shown = layer->displayedFrame();
  ASSERT_TRUE(shown.has_value());
  // Which thread's frame came last is not determined, so the test checks the width that the frames
  // share.
  EXPECT_EQ(videoDimensions(formatDescription(&*shown)).width, 640);
}

TEST(SampleBufferDisplayLayer, FlushClearsTheShownFrameButKeepsTheCount) {
  auto layer = SampleBufferDisplayLayer::create();
  const SampleBuffer frame = makeVideoFrame({16, 16}, kPixelFormat32BGRA, MediaTime::make(1, 1));
  send<void(SampleBufferRef)>(layer.get(), sel("enqueueSampleBuffer:"), &frame);
  send<void()>(layer.get(), sel("flush"));
  EXPECT_FALSE(layer->displayedFrame().has_value());
  EXPECT_EQ(layer->enqueuedFrameCount(), 1U);
}

TEST(SampleBufferDisplayLayer, NullSampleBufferRaisesTheRuntimeException) {
  auto layer = SampleBufferDisplayLayer::create();
  // The error must come before any bookkeeping, so the refused buffer is not counted below.
  EXPECT_THROW((send<void(SampleBufferRef)>(layer.get(), sel("enqueueSampleBuffer:"), nullptr)), runtime::Exception);
  EXPECT_EQ(layer->enqueuedFrameCount(), 0U);
}

TEST(DisplaySleep, LayerAndPlayerPreventItUntilToldOtherwise) {
  // Two separate classes answer the same pair of selectors. The array holds strong references,
  // which keep both objects alive through the loop.
  const std::pair<const char*, runtime::Id> objects[] = {{"layer", SampleBufferDisplayLayer::create()},
                                                         {"player", Player::create()}};
  for (const auto& [what, object] : objects) {
    SCOPED_TRACE(what);
    const SEL getter = sel("preventsDisplaySleepDuringVideoPlayback");
    const SEL setter = sel("setPreventsDisplaySleepDuringVideoPlayback:");
    EXPECT_TRUE(send<bool()>(object.get(), getter));
    send<void(bool)>(object.get(), setter, false);
    EXPECT_FALSE(send<bool()>(object.get(), getter));
    send<void(bool)>(object.get(), setter, true);
    EXPECT_TRUE(send<bool()>(object.get(), getter));
  }
}

TEST(Player, PlayAndPauseSetTheRateAndTheLayerKeepsItsPlayer) {
  auto player = Player::create();
  EXPECT_EQ(send<float()>(player.get(), sel("rate")), 0.0F);
  send<void()>(player.get(), sel("play"));
  EXPECT_EQ(send<float()>(player.get(), sel("rate")), 1.0F);
  send<void()>(player.get(), sel("pause"));
  EXPECT_EQ(send<float()>(player.get(), sel("rate")), 0.0F);

  runtime::AutoreleaseScope scope;
  // Sent to the class itself, not to an instance. The result is a raw pointer the test does not
  // own, so it is used within the scope above.
  Object* layer = send<Object*(Object*)>(playerLayerClass(), sel("playerLayerWithPlayer:"), player.get());
  EXPECT_EQ(runtime::className(layer), "AVPlayerLayer");
  EXPECT_TRUE(runtime::isKindOfClass(layer, runtime::lookUpClass("CALayer")));
  EXPECT_EQ(send<Object*()>(layer, sel("player")), player.get());
  // Null detaches the player; the layer itself stays usable.
  send<void(Object*)>(layer, sel("setPlayer:"), nullptr);
  EXPECT_EQ(send<Object*()>(layer, sel("player")), nullptr);
}

}  // namespace
}  // namespace orn::media
