/*
 * Drives picture-in-picture controllers and their content sources through message sends, from
 * allocation and initializer to start and stop. A start or stop is a request: the main queue
 * carries it out later, with delegate calls on either side of the change, so the tests call
 * runUntilIdle between asking and checking. Refused initializers answer null. Device support is a
 * process-wide switch which some tests turn off, and the fixture turns it on again and resets the
 * dispatch state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/media/content_source.h"
#include "platform/media/picture_in_picture_controller.h"
#include "platform/media/player_layer.h"
#include "platform/media/sample_buffer_display_layer.h"
#include "platform/runtime/runtime.h"

namespace orn::media {
namespace {

using runtime::Id;
using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// A controller delegate that notes each call it gets and whether the controller was active then.
class RecordingDelegate final : public Object {
 public:
  using Object::Object;
  // Needs no lock: the calls arrive while the test itself runs the main queue.
  std::vector<std::string> calls;
};

// One body serves four selectors and tells them apart by the name of `cmd`. It asks the controller
// for its state during the call, which shows on which side of the change the call was made.
void recordCall(Object* self, SEL cmd, Object* controller) {
  const bool active = send<bool()>(controller, sel("isPictureInPictureActive"));
  dynamic_cast<RecordingDelegate&>(*self).calls.push_back(std::string(cmd->name()) +
                                                          (active ? " active" : " inactive"));
}

// The class is registered once per process and shared by the tests that need it, because the
// static initializer does not run again.
runtime::Class* recordingDelegateClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::registerClass("TestPictureInPictureDelegate", runtime::rootClass(), "/test/Test.app/Test");
    for (const char* selector :
         {"pictureInPictureControllerWillStartPictureInPicture:", "pictureInPictureControllerDidStartPictureInPicture:",
          "pictureInPictureControllerWillStopPictureInPicture:",
          "pictureInPictureControllerDidStopPictureInPicture:"}) {
      registered->addMethod(selector, &recordCall, "v24@0:8@16");
    }
    return registered;
  }();
  return cls;
}

class PictureInPicture : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::resetForTesting(); }
  void TearDown() override {
    // The switch outlives the fixture, so a test that turned it off, or failed while it was off,
    // would affect the tests after it.
    setPictureInPictureSupported(true);
    dispatch::resetForTesting();
  }

  // A sample-buffer content source made through its initializer send.
  Id sampleBufferSource() {
    // Allocation and initialization are separate steps. `source` owns the object from allocation
    // on, and the initializer is expected to return that same object.
    auto source = PictureInPictureContentSource::alloc();
    Object* initialised = send<Object*(Object*, Object*)>(
        source.get(), sel("initWithSampleBufferDisplayLayer:playbackDelegate:"), layer.get(), playbackDelegate.get());
    EXPECT_EQ(initialised, source.get());
    return source;
  }

  Id controllerWith(const char* initializer, Object* argument) {
    auto controller = PictureInPictureController::alloc();
    // The initializer's result is retained before the local `controller` gives up its own
    // reference on return. If the initializer refuses, the result is an empty Id, which the tests
    // compare with nullptr.
    return runtime::retain(send<Object*(Object*)>(controller.get(), sel(initializer), argument));
  }

  // Strong references held by the fixture, so a test decides when the playback delegate dies by
  // resetting its member.
  Id layer = SampleBufferDisplayLayer::create();
  // A bare root object is enough, since these tests never need it to answer a playback message.
  Id playbackDelegate = runtime::make<Object>(runtime::rootClass());
};

TEST_F(PictureInPicture, WithoutDeviceSupportTheInitializersReturnNull) {
  setPictureInPictureSupported(false);
  EXPECT_FALSE(send<bool()>(pictureInPictureControllerClass(), sel("isPictureInPictureSupported")));
  // The content source can still be made without support; it is the controller's initializers that
  // refuse.
  Id source = sampleBufferSource();
  EXPECT_EQ(controllerWith("initWithContentSource:", source.get()), nullptr);
  // The temporary layer lives until the end of the full expression, so its pointer is valid
  // throughout the call.
  EXPECT_EQ(controllerWith("initWithPlayerLayer:", PlayerLayer::create().get()), nullptr);

  setPictureInPictureSupported(true);
  EXPECT_TRUE(send<bool()>(pictureInPictureControllerClass(), sel("isPictureInPictureSupported")));
  // The source used in the refused attempt works once support is back, so a refusal leaves its
  // argument intact.
  EXPECT_NE(controllerWith("initWithContentSource:", source.get()), nullptr);
}

TEST_F(PictureInPicture, InitializersRefuseMissingOrWrongArguments) {
  EXPECT_EQ(controllerWith("initWithPlayerLayer:", nullptr), nullptr);
  // A non-null object of the wrong class must be refused too, so a null check alone would not be
  // enough in the initializer.
  EXPECT_EQ(controllerWith("initWithPlayerLayer:", layer.get()), nullptr) << "a display layer is no player layer";
  EXPECT_EQ(controllerWith("initWithContentSource:", layer.get()), nullptr);

  auto source = PictureInPictureContentSource::alloc();
  const SEL sampleInit = sel("initWithSampleBufferDisplayLayer:playbackDelegate:");
  // The content source needs both arguments: here the delegate is missing, and in the next case
  // the layer is of the wrong kind.
  EXPECT_EQ((send<Object*(Object*, Object*)>(source.get(), sampleInit, layer.get(), nullptr)), nullptr);
  EXPECT_EQ(
      (send<Object*(Object*, Object*)>(source.get(), sampleInit, PlayerLayer::create().get(), playbackDelegate.get())),
      nullptr);
}

TEST_F(PictureInPicture, ContentSourceAnswersItsGettersAndHoldsItsDelegateWeakly) {
  Id source = sampleBufferSource();
  Id controller = controllerWith("initWithContentSource:", source.get());
  ASSERT_NE(controller, nullptr);
  {
    runtime::AutoreleaseScope scope;  // the weakly held delegate comes back autoreleased
    EXPECT_EQ(send<Object*()>(controller.get(), sel("contentSource")), source.get());
    EXPECT_EQ(send<Object*()>(source.get(), sel("sampleBufferDisplayLayer")), layer.get());
    EXPECT_EQ(send<Object*()>(source.get(), sel("sampleBufferPlaybackDelegate")), playbackDelegate.get());
    // A source built on a display layer has no player layer and no call view, and it answers null
    // for both instead of raising.
    EXPECT_EQ(send<Object*()>(source.get(), sel("playerLayer")), nullptr);
    EXPECT_EQ(send<Object*()>(controller.get(), sel("playerLayer")), nullptr);
    EXPECT_EQ(send<Object*()>(source.get(), sel("activeVideoCallSourceView")), nullptr);
    EXPECT_TRUE(send<bool()>(controller.get(), sel("isPictureInPicturePossible")));
  }

  runtime::WeakId delegateWeak = playbackDelegate;
  // The scope above has to be closed by now: the getter's autoreleased reference would otherwise
  // keep the delegate alive past this reset.
  playbackDelegate.reset();
  EXPECT_TRUE(delegateWeak.expired());
  runtime::AutoreleaseScope scope;
  // The source is still alive but its delegate is not, so the getter must answer null.
  EXPECT_EQ(send<Object*()>(source.get(), sel("sampleBufferPlaybackDelegate")), nullptr);
}

TEST_F(PictureInPicture, PlayerLayerComesFromTheInitializerOrFromTheContentSource) {
  Id playerLayer = PlayerLayer::create();
  Id direct = controllerWith("initWithPlayerLayer:", playerLayer.get());
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(send<Object*()>(direct.get(), sel("playerLayer")), playerLayer.get());
  // A controller made straight from a player layer does not invent a content source for it.
  EXPECT_EQ(send<Object*()>(direct.get(), sel("contentSource")), nullptr);

  // Starts from a display layer source, so the player layer found at the end can have come from
  // the replacement alone.
  Id controller = controllerWith("initWithContentSource:", sampleBufferSource().get());
  auto playerSource = PictureInPictureContentSource::alloc();
  ASSERT_NE((send<Object*(Object*)>(playerSource.get(), sel("initWithPlayerLayer:"), playerLayer.get())), nullptr);
  // Swaps the source of an existing controller. Its `playerLayer` getter must follow the current
  // source and not a value fixed at initialization.
  send<void(Object*)>(controller.get(), sel("setContentSource:"), playerSource.get());
  EXPECT_EQ(send<Object*()>(controller.get(), sel("contentSource")), playerSource.get());
  EXPECT_EQ(send<Object*()>(controller.get(), sel("playerLayer")), playerLayer.get());
}

TEST_F(PictureInPicture, StartAndStopAreRequestsCompletedOnTheMainQueueBetweenDelegateCalls) {
  Id controller = controllerWith("initWithContentSource:", sampleBufferSource().get());
  auto delegate = runtime::make<RecordingDelegate>(recordingDelegateClass());
  send<void(Object*)>(controller.get(), sel("setDelegate:"), delegate.get());
  {
    runtime::AutoreleaseScope scope;
    EXPECT_EQ(send<Object*()>(controller.get(), sel("delegate")), delegate.get());
  }

  send<void()>(controller.get(), sel("startPictureInPicture"));
  // The state is unchanged until the main queue runs, so code that reads it straight after the
  // request sees the old value.
  EXPECT_FALSE(send<bool()>(controller.get(), sel("isPictureInPictureActive"))) << "the request returns first";
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_TRUE(send<bool()>(controller.get(), sel("isPictureInPictureActive")));

  send<void()>(controller.get(), sel("stopPictureInPicture"));
  // Stopping is deferred in the same way: the controller stays active until the queue has run.
  EXPECT_TRUE(send<bool()>(controller.get(), sel("isPictureInPictureActive")));
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_FALSE(send<bool()>(controller.get(), sel("isPictureInPictureActive")));

  // The state flips between each "will" and its "did": starting reads inactive then active,
  // stopping reads active then inactive. The exact vector also rules out repeated or extra calls.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{
                                 "pictureInPictureControllerWillStartPictureInPicture: inactive",
                                 "pictureInPictureControllerDidStartPictureInPicture: active",
                                 "pictureInPictureControllerWillStopPictureInPicture: active",
                                 "pictureInPictureControllerDidStopPictureInPicture: inactive",
                             }));
}

TEST_F(PictureInPicture, RequestsThatCannotBeHonouredChangeNothing) {
  Id controller = controllerWith("initWithContentSource:", sampleBufferSource().get());
  auto delegate = runtime::make<RecordingDelegate>(recordingDelegateClass());
  send<void(Object*)>(controller.get(), sel("setDelegate:"), delegate.get());

  send<void()>(controller.get(), sel("stopPictureInPicture"));  // nothing is shown
  send<void()>(controller.get(), sel("startPictureInPicture"));
  // Start and stop are both sent before the queue runs, so the pair must cancel out without even a
  // "will start" call.
  send<void()>(controller.get(), sel("stopPictureInPicture"));  // withdraws the start before it completes
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_FALSE(send<bool()>(controller.get(), sel("isPictureInPictureActive")));

  // Support is withdrawn after the controller was made. The existing object must notice, report
  // that starting is not possible and ignore the request.
  setPictureInPictureSupported(false);
  EXPECT_FALSE(send<bool()>(controller.get(), sel("isPictureInPicturePossible")));
  send<void()>(controller.get(), sel("startPictureInPicture"));
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_FALSE(send<bool()>(controller.get(), sel("isPictureInPictureActive")));
  // Checked once at the end, so it covers the three attempts together: the idle stop, the
  // withdrawn start and the unsupported start.
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(PictureInPicture, SuspensionIsReportedByItsGetter) {
  Id controller = controllerWith("initWithContentSource:", sampleBufferSource().get());
  EXPECT_FALSE(send<bool()>(controller.get(), sel("isPictureInPictureSuspended")));
  // Set through the C++ class, with the cast giving access to it from the generic Id. The getter
  // shows the change at once, without a turn of the main queue.
  dynamic_cast<PictureInPictureController&>(*controller).setSuspended(true);
  EXPECT_TRUE(send<bool()>(controller.get(), sel("isPictureInPictureSuspended")));
}

}  // namespace
}  // namespace orn::media
