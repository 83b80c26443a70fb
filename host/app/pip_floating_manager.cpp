/*
 * Feeds video frames to a display layer and shows that layer in picture in picture, driving the
 * platform's objects by messages. Frames come from a steady render thread or from burst threads;
 * both fetch the layer anew for each frame, so it can be swapped while they run. The object
 * references are guarded by mutex_ and copied out before use, while the rate, the rendering flag
 * and the frame count are atomics. An instance needs setUp after construction, as create and
 * replacing do.
 */
#include "app/pip_floating_manager.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/runner_classes.h"
#include "app/video_frame.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/media/content_source.h"
#include "platform/media/picture_in_picture_controller.h"
#include "platform/media/sample_buffer_display_layer.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/block.h"
#include "platform/runtime/message.h"

namespace orn::host {
namespace {

using runtime::Id;
using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// Type encodings in Objective-C's notation: "@?" is a block, "B" a bool, "d" a double, "q" a
// 64-bit integer and "{?=ii}" a struct of two ints.
std::vector<runtime::Ivar> declaredInstanceVariables() {
  return {
      {"displayLayer", "@\"AVSampleBufferDisplayLayer\""},
      {"contentSource", "@\"AVPictureInPictureControllerContentSource\""},
      {"pipController", "@\"AVPictureInPictureController\""},
      {"stateHandler", "@?"},
      {"isRendering", "B"},
      {"frameRate", "d"},
      {"framesPushed", "q"},
      {"frameSize", "{?=ii}"},
  };
}

PiPFloatingManager& managerOf(Object* self, SEL cmd) {
  auto* manager = dynamic_cast<PiPFloatingManager*>(self);
  if (manager == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *manager;
}

void didStartPictureInPicture(Object* self, SEL cmd, Object*) { managerOf(self, cmd).pictureInPictureChanged(true); }
void didStopPictureInPicture(Object* self, SEL cmd, Object*) { managerOf(self, cmd).pictureInPictureChanged(false); }

}  // namespace

runtime::Class* registerPiPFloatingManagerClass(std::string_view imagePath) {
  runtime::Class* cls =
      runtime::registerClass("Runner.PiPFloatingManager", runtime::rootClass(), imagePath, declaredInstanceVariables());
  if (cls == nullptr) throw std::logic_error("the class Runner.PiPFloatingManager exists already");
  cls->addMethod("pictureInPictureControllerDidStartPictureInPicture:", &didStartPictureInPicture, "v24@0:8@16");
  cls->addMethod("pictureInPictureControllerDidStopPictureInPicture:", &didStopPictureInPicture, "v24@0:8@16");
  return cls;
}

std::shared_ptr<PiPFloatingManager> PiPFloatingManager::create() {
  auto manager = runtime::make<PiPFloatingManager>(runnerClasses().pipFloatingManager, kFloatingFrameSize);
  manager->setUp();
  return manager;
}

std::shared_ptr<PiPFloatingManager> PiPFloatingManager::replacing(PiPFloatingManager& previous) {
  // Both answers are read before anything stops, because stopFrames clears the rendering flag.
  const bool wasShown = previous.isPictureInPictureActive();
  const bool wasRendering = previous.isRendering();
  previous.stopFrames();
  if (wasShown) previous.stopPictureInPicture();

  auto manager = runtime::make<PiPFloatingManager>(runnerClasses().pipFloatingManager, previous.frameSize_);
  manager->setUp();
  {
    // The handler moves over as the block itself, and before picture in picture starts, so that
    // the new manager can report that start. The getter locks the previous manager's mutex, not
    // this one.
    std::lock_guard lock(manager->mutex_);
    manager->stateHandler_ = previous.stateHandler();
  }
  if (wasRendering) manager->startFrames(previous.frameRate());
  if (wasShown) manager->startPictureInPicture();
  return manager;
}

PiPFloatingManager::PiPFloatingManager(runtime::Class* cls, media::VideoDimensions frameSize)
    : Object(cls), frameSize_(frameSize), renderer_("pip-render", [this] { renderFrame(); }) {}

// The render and burst threads reach this object through a bare pointer, so they must end before
// its members go. Destroying a std::thread that is still joinable would also terminate the
// process.
PiPFloatingManager::~PiPFloatingManager() {
  renderer_.stop();
  joinBurst();
}

void PiPFloatingManager::setUp() {
  // Comes first, because the controller is initialised with the content source stored here.
  attachNewLayer();
  auto controller = media::PictureInPictureController::alloc();
  Id initialised = runtime::retain(send<Object*(Object*)>(controller.get(), sel("initWithContentSource:"),
                                                          contentSource().get()));
  send<void(Object*)>(initialised.get(), sel("setDelegate:"), this);
  // Taken only after the messages are sent: a callback into this manager may need the same mutex
  // through a getter.
  std::lock_guard lock(mutex_);
  pipController_ = std::move(initialised);
}

void PiPFloatingManager::attachNewLayer() {
  Id layer = media::SampleBufferDisplayLayer::create();
  // The floating view is a picture of the map, not a film: it must not keep the screen on.
  send<void(bool)>(layer.get(), sel("setPreventsDisplaySleepDuringVideoPlayback:"), false);
  auto source = media::PictureInPictureContentSource::alloc();
  // The object kept is the one the initialiser returns, which by Objective-C's rules need not be
  // the one allocated.
  Id initialised = runtime::retain(send<Object*(Object*, Object*)>(
      source.get(), sel("initWithSampleBufferDisplayLayer:playbackDelegate:"), layer.get(), this));
  std::lock_guard lock(mutex_);
  displayLayer_ = std::move(layer);
  contentSource_ = std::move(initialised);
}

void PiPFloatingManager::setStateHandler(StateHandler handler) {
  // An empty handler is stored as null, which pictureInPictureChanged skips.
  Id block = handler ? runtime::makeBlock<void(bool)>(std::move(handler)) : nullptr;
  std::lock_guard lock(mutex_);
  stateHandler_ = std::move(block);
}

void PiPFloatingManager::startPictureInPicture() { send<void()>(controller().get(), sel("startPictureInPicture")); }

void PiPFloatingManager::stopPictureInPicture() { send<void()>(controller().get(), sel("stopPictureInPicture")); }

bool PiPFloatingManager::isPictureInPictureActive() const {
  return send<bool()>(controller().get(), sel("isPictureInPictureActive"));
}

void PiPFloatingManager::startFrames(double framesPerSecond) {
  frameRate_.store(framesPerSecond, std::memory_order_release);
  isRendering_.store(true, std::memory_order_release);
  renderer_.start(framesPerSecond);
}

// The flag is set before the renderer starts and cleared after its stop returns, so it covers the
// whole span between.
void PiPFloatingManager::stopFrames() {
  renderer_.stop();
  isRendering_.store(false, std::memory_order_release);
}

bool PiPFloatingManager::isRendering() const { return isRendering_.load(std::memory_order_acquire); }

double PiPFloatingManager::frameRate() const { return frameRate_.load(std::memory_order_acquire); }

// Returns without waiting for its own frames, but first waits for an earlier burst to finish. With
// zero threads nothing is pushed.
void PiPFloatingManager::pushBurst(std::size_t count, std::size_t threads) {
  joinBurst();
  // Until a positive rate has been set, frames are spaced as at 30 a second.
  const double interval = 1.0 / (frameRate() > 0 ? frameRate() : 30.0);
  for (std::size_t thread = 0; thread < threads; ++thread) {
    // The remainder goes one each to the first threads: 10 frames over 4 threads are shared as 3,
    // 3, 2 and 2.
    const std::size_t share = count / threads + (thread < count % threads ? 1 : 0);
    // The hold is made on the calling thread, so it exists before the new thread first runs, and
    // the closure owns it.
    burst_.emplace_back([this, share, interval, hold = std::make_unique<dispatch::WorkInFlight>()] {
      runtime::AutoreleaseScope scope;
      const double first = dispatch::mediaSeconds();
      for (std::size_t index = 0; index < share; ++index) {
        // Each thread counts from its own start time, so the threads' timestamps overlap. At 30 a
        // second, a share of 3 lies at about 0, 0.033 and 0.067 s from it.
        enqueueFrame(displayLayer().get(), videoFrame(frameSize_, first + static_cast<double>(index) * interval));
        framesPushed_.fetch_add(1, std::memory_order_acq_rel);
      }
    });
  }
}

void PiPFloatingManager::replaceLayer() {
  // This copy keeps the old layer alive once attachNewLayer has replaced the manager's reference.
  // The flush waits until the controller has the new source.
  const Id previousLayer = displayLayer();
  attachNewLayer();
  send<void(Object*)>(controller().get(), sel("setContentSource:"), contentSource().get());
  send<void()>(previousLayer.get(), sel("flush"));
}

// The caller gets its own reference, which stays valid if another thread swaps the layer
// meanwhile.
Id PiPFloatingManager::displayLayer() const {
  std::lock_guard lock(mutex_);
  return displayLayer_;
}

Id PiPFloatingManager::contentSource() const {
  std::lock_guard lock(mutex_);
  return contentSource_;
}

Id PiPFloatingManager::controller() const {
  std::lock_guard lock(mutex_);
  return pipController_;
}

Id PiPFloatingManager::stateHandler() const {
  std::lock_guard lock(mutex_);
  return stateHandler_;
}

void PiPFloatingManager::pictureInPictureChanged(bool shown) {
  const Id handler = stateHandler();
  // Called with the mutex released, so the handler may itself set a new handler or query the
  // manager.
  if (handler) runtime::callBlock<void(bool)>(handler.get(), shown);
}

void PiPFloatingManager::renderFrame() {
  enqueueFrame(displayLayer().get(), videoFrame(frameSize_, dispatch::mediaSeconds()));
  framesPushed_.fetch_add(1, std::memory_order_acq_rel);
}

// Must not run on a burst thread, which would then wait for itself. Clearing the list lets the
// next burst start empty.
void PiPFloatingManager::joinBurst() {
  for (std::thread& thread : burst_) thread.join();
  burst_.clear();
}

}  // namespace orn::host
