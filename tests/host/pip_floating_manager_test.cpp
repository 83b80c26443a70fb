// The host's floating-view manager and map preview in this process, on the virtual clock: what
// they ask of the media framework, seen through interceptions of its methods as the probe sees it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/map_preview.h"
#include "app/pip_floating_manager.h"
#include "app/runner_classes.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/media/picture_in_picture_controller.h"
#include "platform/media/sample_buffer_display_layer.h"
#include "platform/runtime/runtime.h"

namespace orn::host::pip_manager_test {
namespace {

using runtime::Id;
using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// One frame as it entered a layer. The layer pointer serves as an identity to compare and does not
// keep the layer alive. The two times let a test tell when a frame is meant to be shown from when
// it was enqueued.
struct EnqueuedFrame {
  Object* layer;
  std::thread::id thread;
  double presentationSeconds;
  double mediaSecondsThen;
};

// One message to a picture-in-picture controller. The pointers are plain identities here too, and
// argument is null for the selectors that take none.
struct ControllerCall {
  std::string selector;
  Object* controller;
  Object* argument;
};

// What the interceptions saw, from any thread.
struct Seen {
  // Frames are added from render and burst threads while the test reads from the main thread, so
  // each access to the two lists goes through this lock.
  std::mutex mutex;
  std::vector<EnqueuedFrame> frames;
  std::vector<ControllerCall> controllerCalls;

  void clear() {
    std::lock_guard lock(mutex);
    frames.clear();
    controllerCalls.clear();
  }
  // Returns a copy, in order of arrival, so the caller can walk the result without the lock while
  // more frames come in.
  std::vector<EnqueuedFrame> framesOn(const Id& layer) {
    std::lock_guard lock(mutex);
    std::vector<EnqueuedFrame> found;
    std::ranges::copy_if(frames, std::back_inserter(found), [&](const EnqueuedFrame& f) { return f.layer == layer.get(); });
    return found;
  }
  std::vector<ControllerCall> calls(std::string_view selector) {
    std::lock_guard lock(mutex);
    std::vector<ControllerCall> found;
    std::ranges::copy_if(controllerCalls, std::back_inserter(found),
                         [&](const ControllerCall& c) { return c.selector == selector; });
    return found;
  }
};

// Global because the interceptions are plain functions with no place for a context pointer. It
// outlives the tests, hence the clear() in SetUp.
Seen seen;
// The original implementations, filled in by hookMessage. They stay null until interceptOnce has
// run, and the interceptions call through them.
runtime::IMP savedEnqueue = nullptr;
runtime::IMP savedInit = nullptr;
runtime::IMP savedSetContentSource = nullptr;
runtime::IMP savedStart = nullptr;
runtime::IMP savedStop = nullptr;

// Shared by the four controller interceptions. They call it after the original has returned, so
// the lock is not held while framework code runs.
void noteCall(SEL cmd, Object* controller, Object* argument) {
  std::lock_guard lock(seen.mutex);
  seen.controllerCalls.push_back({std::string(cmd->name()), controller, argument});
}

void observedEnqueue(Object* self, SEL cmd, media::SampleBufferRef buffer) {
  {
    // The inner scope releases the lock before the original is called. Other threads can then
    // record frames while this one is inside the layer.
    std::lock_guard lock(seen.mutex);
    seen.frames.push_back({self, std::this_thread::get_id(), media::seconds(media::presentationTimeStamp(buffer)),
                           dispatch::mediaSeconds()});
  }
  // Passing the buffer on keeps the layer working as usual, which the tests need when they ask it
  // for its frame count and displayed frame.
  runtime::callImp<void(media::SampleBufferRef)>(savedEnqueue, self, cmd, buffer);
}

Object* observedInit(Object* self, SEL cmd, Object* source) {
  // The original runs first because an initializer may return an object other than self. The
  // record holds the returned one, which is what the manager ends up with.
  Object* controller = runtime::callImp<Object*(Object*)>(savedInit, self, cmd, source);
  noteCall(cmd, controller, source);
  return controller;
}

void observedSetContentSource(Object* self, SEL cmd, Object* source) {
  runtime::callImp<void(Object*)>(savedSetContentSource, self, cmd, source);
  noteCall(cmd, self, source);
}

void observedStart(Object* self, SEL cmd) {
  runtime::callImp<void()>(savedStart, self, cmd);
  noteCall(cmd, self, nullptr);
}

void observedStop(Object* self, SEL cmd) {
  runtime::callImp<void()>(savedStop, self, cmd);
  noteCall(cmd, self, nullptr);
}

// The hooks stay in place for the whole process, so the static initializer installs them once
// however many tests run. Hooking again would save an interception as its own original, and the
// call through it would never end.
void interceptOnce() {
  static const bool installed = [] {
    runtime::Class* layer = media::sampleBufferDisplayLayerClass();
    runtime::Class* controller = media::pictureInPictureControllerClass();
    // The chain stops at the first hook that fails, which leaves installed false and trips the
    // assertion below.
    return runtime::hookMessage(layer, sel("enqueueSampleBuffer:"), runtime::imp(&observedEnqueue), &savedEnqueue) &&
           runtime::hookMessage(controller, sel("initWithContentSource:"), runtime::imp(&observedInit), &savedInit) &&
           runtime::hookMessage(controller, sel("setContentSource:"), runtime::imp(&observedSetContentSource),
                                &savedSetContentSource) &&
           runtime::hookMessage(controller, sel("startPictureInPicture"), runtime::imp(&observedStart), &savedStart) &&
           runtime::hookMessage(controller, sel("stopPictureInPicture"), runtime::imp(&observedStop), &savedStop);
  }();
  ASSERT_TRUE(installed);
}

// Reads a property by message, as outside code would, so the tests see what the controller and
// source really hold and not the manager's own copy.
Object* getter(Object* object, const char* name) { return send<Object*()>(object, sel(name)); }

// Collapses frames to the set of threads that enqueued them: size 1 means a single thread did all
// the work.
std::set<std::thread::id> threadsOf(const std::vector<EnqueuedFrame>& frames) {
  std::set<std::thread::id> threads;
  for (const EnqueuedFrame& frame : frames) threads.insert(frame.thread);
  return threads;
}

class PiPFloatingManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    interceptOnce();
    seen.clear();
  }
  void TearDown() override {
    // The manager goes before the dispatch state is reset, so its render thread is gone by the
    // time the clock starts over.
    manager.reset();
    dispatch::resetForTesting();
  }

  // Runs the main loop for `seconds` of device time, and lets the frame due at the end arrive.
  static void runFor(double seconds) {
    // An assertion in a static helper ends this helper and marks the test failed, but the calling
    // test body carries on.
    ASSERT_TRUE(dispatch::runFor(seconds));
    // Does not advance the clock. It waits for work already due, without which a count such as 300
    // frames after 10 s could come up one short.
    ASSERT_TRUE(dispatch::runUntilIdle());
  }

  // Member initializers run before SetUp, so this manager exists before the hooks are first
  // installed and before seen is cleared. Its own initWithContentSource: is therefore not in the
  // records a test sees.
  std::shared_ptr<PiPFloatingManager> manager = PiPFloatingManager::create();
  runtime::AutoreleaseScope scope;  // weakly held objects come back autoreleased
};

TEST_F(PiPFloatingManagerTest, MakesItsControllerThroughTheRuntimeAsThePlaybackDelegateOfItsLayer) {
  const std::vector<ControllerCall> inits = seen.calls("initWithContentSource:");
  // The manager of the fixture was made before the records were cleared: make another.
  const auto made = PiPFloatingManager::create();
  const std::vector<ControllerCall> madeInits = seen.calls("initWithContentSource:");
  // Counts relative to what was there before, so the check rests on the new manager alone.
  ASSERT_EQ(madeInits.size(), inits.size() + 1);
  EXPECT_EQ(madeInits.back().controller, made->controller().get());
  EXPECT_EQ(madeInits.back().argument, made->contentSource().get());

  Object* controller = made->controller().get();
  Object* source = getter(controller, "contentSource");
  EXPECT_EQ(source, made->contentSource().get());
  // The manager has two roles: playback delegate of the content source here, and delegate of the
  // controller two lines down.
  EXPECT_EQ(getter(source, "sampleBufferPlaybackDelegate"), made.get());
  EXPECT_EQ(getter(source, "sampleBufferDisplayLayer"), made->displayLayer().get());
  EXPECT_EQ(getter(controller, "delegate"), made.get());
  EXPECT_FALSE(send<bool()>(made->displayLayer().get(), sel("preventsDisplaySleepDuringVideoPlayback")));

  const runtime::Class* cls = made->isa();
  EXPECT_EQ(cls->name(), "Runner.PiPFloatingManager");
  EXPECT_EQ(cls, runnerClasses().pipFloatingManager);
  // The class must report this executable as its image, as a class compiled into the host would.
  // The link under /proc gives the real path of the running binary.
  EXPECT_EQ(cls->imagePath(), std::filesystem::read_symlink("/proc/self/exe").string());
  std::vector<std::string> ivars;
  for (const runtime::Ivar& ivar : cls->ivars()) ivars.push_back(ivar.name + " " + ivar.types);
  // Names, type encodings and order are all compared, so adding, renaming or moving a field of the
  // manager fails here. In the encodings @? is a block, B a bool, d a double, q a 64-bit integer
  // and {?=ii} an unnamed struct of two ints.
  EXPECT_EQ(ivars, (std::vector<std::string>{
                       "displayLayer @\"AVSampleBufferDisplayLayer\"",
                       "contentSource @\"AVPictureInPictureControllerContentSource\"",
                       "pipController @\"AVPictureInPictureController\"",
                       "stateHandler @?",
                       "isRendering B",
                       "frameRate d",
                       "framesPushed q",
                       "frameSize {?=ii}",
                   }));
}

TEST_F(PiPFloatingManagerTest, ShowsTheFloatingWindowThroughRequestsToItsController) {
  std::vector<bool> told;
  manager->setStateHandler([&told](bool shown) { told.push_back(shown); });

  manager->startPictureInPicture();
  // The request reaches the controller inside the call, while the window itself appears once the
  // main queue has run.
  ASSERT_EQ(seen.calls("startPictureInPicture").size(), 1u);
  EXPECT_EQ(seen.calls("startPictureInPicture")[0].controller, manager->controller().get());
  EXPECT_FALSE(manager->isPictureInPictureActive()) << "the window comes on the main queue";
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_TRUE(manager->isPictureInPictureActive());

  manager->stopPictureInPicture();
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_FALSE(manager->isPictureInPictureActive());
  EXPECT_EQ(seen.calls("stopPictureInPicture").size(), 1u);
  // The handler hears of each change once: true for the start, false for the stop.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(PiPFloatingManagerTest, PushesThirtyFramesASecondFromItsRenderThreadAtTheirDeviceTimes) {
  manager->startFrames(30);
  runFor(10);

  const std::vector<EnqueuedFrame> frames = seen.framesOn(manager->displayLayer());
  // 30 frames a second for 10 s. The same 300 must come from three sources: the interception, the
  // manager's counter and the layer's counter.
  ASSERT_EQ(frames.size(), 300u);
  EXPECT_EQ(manager->framesPushed(), 300u);
  EXPECT_EQ(dynamic_cast<media::SampleBufferDisplayLayer&>(*manager->displayLayer()).enqueuedFrameCount(), 300u);
  const std::set<std::thread::id> threads = threadsOf(frames);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id())) << "frames came from the main thread";
  for (std::size_t index = 0; index < frames.size(); ++index) {
    // Presented when enqueued, and enqueued at its own moment: the clock never ran ahead.
    EXPECT_NEAR(frames[index].presentationSeconds, frames[index].mediaSecondsThen, 1e-4) << index;
    if (index > 0) {
      // Neighbouring frames must be a thirtieth of a second apart on the virtual clock. A clock
      // that jumped ahead of the render thread would show up as two frames with the same time or a
      // double gap.
      EXPECT_NEAR(frames[index].mediaSecondsThen - frames[index - 1].mediaSecondsThen, 1.0 / 30, 1e-6) << index;
    }
  }

  const std::optional<media::SampleBuffer> shown =
      dynamic_cast<media::SampleBufferDisplayLayer&>(*manager->displayLayer()).displayedFrame();
  ASSERT_TRUE(shown.has_value());
  // The frame describes itself as H.264 video while its image buffer holds 4:2:0 pixels in two
  // planes. Both are checked, as each is read from a different part of the sample buffer.
  const media::FormatDescription* format = media::formatDescription(&*shown);
  EXPECT_EQ(media::mediaType(format), media::kMediaTypeVideo);
  EXPECT_EQ(media::mediaSubtype(format), media::kVideoCodecH264);
  EXPECT_EQ(media::videoDimensions(format).width, 960);
  EXPECT_EQ(media::videoDimensions(format).height, 540);
  EXPECT_EQ(media::pixelFormatType(media::imageBuffer(&*shown)), media::kPixelFormat420BiPlanarVideoRange);
}

TEST_F(PiPFloatingManagerTest, ChangesPaceAndStopsWhenAsked) {
  manager->startFrames(30);
  runFor(1);
  // Called while frames are running: it changes the pace without a stop in between. The counter
  // keeps going, so 30 frames at the first pace and 10 at the second make 40.
  manager->startFrames(10);
  EXPECT_EQ(manager->frameRate(), 10);
  runFor(1);
  EXPECT_EQ(manager->framesPushed(), 40u);
  manager->stopFrames();
  EXPECT_FALSE(manager->isRendering());
  // Five more seconds pass to show that no frame was left scheduled after the stop.
  runFor(5);
  EXPECT_EQ(manager->framesPushed(), 40u);
}

TEST_F(PiPFloatingManagerTest, ABurstArrivesAtOnceFromAThreadOfItsOwn) {
  manager->startFrames(30);
  runFor(1);
  const double before = dispatch::mediaSeconds();
  manager->pushBurst(50);
  // Since time stands still here, the render thread has no new frame due, and whatever arrives
  // belongs to the burst.
  ASSERT_TRUE(dispatch::runUntilIdle());  // waits for the burst without moving the clock

  EXPECT_EQ(dispatch::mediaSeconds(), before);
  const std::vector<EnqueuedFrame> frames = seen.framesOn(manager->displayLayer());
  ASSERT_EQ(frames.size(), 80u);
  // The first second gave frames 0 to 29 from the render thread; 30 to 79 are the burst of 50.
  const std::vector<EnqueuedFrame> burst(frames.begin() + 30, frames.end());
  const std::set<std::thread::id> renderThread = threadsOf({frames.begin(), frames.begin() + 30});
  for (const EnqueuedFrame& frame : burst) {
    EXPECT_EQ(frame.mediaSecondsThen, before);
    EXPECT_NE(frame.thread, std::this_thread::get_id());
    EXPECT_FALSE(renderThread.contains(frame.thread));
  }
  // All 50 are enqueued at one instant, but their presentation times still step by a thirtieth of
  // a second. From first to last there are 49 steps, about 1.63 s.
  EXPECT_NEAR(burst.back().presentationSeconds - burst.front().presentationSeconds, 49.0 / 30, 1e-4);
}

TEST_F(PiPFloatingManagerTest, ANewLayerReachesTheControllerThroughANewContentSource) {
  manager->startFrames(30);
  runFor(1);
  // Taken before the swap, because the manager's accessors give the new layer and source
  // afterwards.
  const Id oldLayer = manager->displayLayer();
  const Id oldSource = manager->contentSource();

  manager->replaceLayer();

  EXPECT_NE(manager->displayLayer(), oldLayer);
  EXPECT_NE(manager->contentSource(), oldSource);
  const std::vector<ControllerCall> changes = seen.calls("setContentSource:");
  // One change of source is expected, since a layer can reach the controller just by way of the
  // content source that wraps it.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].argument, manager->contentSource().get());
  // Asks the controller itself, which shows that the new source was stored and not merely sent.
  Object* source = getter(manager->controller().get(), "contentSource");
  EXPECT_EQ(getter(source, "sampleBufferDisplayLayer"), manager->displayLayer().get());
  EXPECT_EQ(getter(source, "sampleBufferPlaybackDelegate"), manager.get());
  EXPECT_FALSE(dynamic_cast<media::SampleBufferDisplayLayer&>(*oldLayer).displayedFrame().has_value())
      << "the old layer is flushed";

  runFor(1);
  // The old layer keeps its 30 frames from the first second and gets no more; the second after the
  // swap goes to the new layer without another startFrames.
  EXPECT_EQ(seen.framesOn(oldLayer).size(), 30u);
  EXPECT_EQ(seen.framesOn(manager->displayLayer()).size(), 30u);
}

TEST_F(PiPFloatingManagerTest, AReplacementTakesOverTheFramesAndTheFloatingWindow) {
  std::vector<bool> told;
  manager->setStateHandler([&told](bool shown) { told.push_back(shown); });
  manager->startFrames(10);
  manager->startPictureInPicture();
  runFor(1);
  const Id oldLayer = manager->displayLayer();

  // The successor is built while the old manager is still alive and rendering, so it can take over
  // the pace, the state handler and the shown window.
  std::shared_ptr<PiPFloatingManager> successor = PiPFloatingManager::replacing(*manager);
  const std::weak_ptr<PiPFloatingManager> previous = manager;
  // Drops the last expected owner of the old manager. If a thread or callback still held a shared
  // pointer to it, the weak pointer would not have expired.
  manager = successor;
  EXPECT_TRUE(previous.expired()) << "the old manager is released with its threads";

  EXPECT_EQ(seen.calls("initWithContentSource:").back().controller, successor->controller().get());
  EXPECT_NE(successor->displayLayer(), oldLayer);
  EXPECT_TRUE(successor->isRendering());
  EXPECT_EQ(successor->frameRate(), 10);
  runFor(1);
  EXPECT_TRUE(successor->isPictureInPictureActive());
  // The second true comes from the successor's own window through the handler it took over. No
  // false is reported in between.
  EXPECT_EQ(told, (std::vector<bool>{true, true}));
  // At 10 frames a second, each layer gets the frames of one second: the old one before the
  // replacement, the new one after it.
  EXPECT_EQ(seen.framesOn(oldLayer).size(), 10u);
  EXPECT_EQ(seen.framesOn(successor->displayLayer()).size(), 10u);
}

TEST_F(PiPFloatingManagerTest, TheMapPreviewHasItsOwnLayerAndThread) {
  MapPreview preview;
  preview.startFrames(30);
  manager->startFrames(30);
  runFor(2);
  preview.stopFrames();

  // The preview gives out a reference to its layer, while framesOn takes an Id, so one is made
  // here.
  const Id previewLayer = runtime::retain(&preview.layer());
  const std::vector<EnqueuedFrame> previewFrames = seen.framesOn(previewLayer);
  EXPECT_EQ(previewFrames.size(), 60u);
  EXPECT_EQ(preview.framesPushed(), 60u);
  const std::set<std::thread::id> managerThreads = threadsOf(seen.framesOn(manager->displayLayer()));
  // The preview's frames must come from neither the main thread nor a thread that fed the
  // manager's layer, though both run at the same pace over the same 2 s.
  for (const std::thread::id thread : threadsOf(previewFrames)) {
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_FALSE(managerThreads.contains(thread));
  }
  const std::optional<media::SampleBuffer> shown = preview.layer().displayedFrame();
  ASSERT_TRUE(shown.has_value());
  // The preview's frames are 640 wide against 960 for the manager's, so the two streams differ in
  // content as well as in layer.
  EXPECT_EQ(media::videoDimensions(media::formatDescription(&*shown)).width, 640);
}

}  // namespace
}  // namespace orn::host::pip_manager_test
