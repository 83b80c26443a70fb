#pragma once
// Runner.PiPFloatingManager: the host's floating-view manager. It owns a sample-buffer display
// layer, shows it in picture in picture through a content source whose sample-buffer playback
// delegate it is, and pushes video frames into the layer from a render thread of its own.
// Everything it asks of the media framework goes by message send, as the host's code does, so
// whoever intercepts those methods sees every call.
//
// Runtime class Runner.PiPFloatingManager (superclass NSObject; image: the host executable) with
// the declared instance variables, in this order,
//   displayLayer   @"AVSampleBufferDisplayLayer"
//   contentSource  @"AVPictureInPictureControllerContentSource"
//   pipController  @"AVPictureInPictureController"
//   stateHandler   @?      told whether the floating window is shown
//   isRendering    B
//   frameRate      d       frames per second of the render thread
//   framesPushed   q       frames sent to enqueueSampleBuffer:, bursts included
//   frameSize      {?=ii}  encoded size of its frames
// and, as its controller's delegate, the methods
//   pictureInPictureControllerDidStartPictureInPicture:  "v24@0:8@16"
//   pictureInPictureControllerDidStopPictureInPicture:   "v24@0:8@16"
//
// A manager is made, driven and released on the main thread; frames reach its layer from its
// render thread and from its burst thread, never from the main thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frame_pump.h"
#include "platform/media/sample_buffer.h"
#include "platform/runtime/class.h"

namespace orn::host {

// The floating view's frames: 16:9, as the navigation view is drawn for the floating window.
inline constexpr media::VideoDimensions kFloatingFrameSize{960, 540};

// Registers the class with the host executable at `imagePath` as its image (runner_classes.h).
runtime::Class* registerPiPFloatingManagerClass(std::string_view imagePath);

class PiPFloatingManager final : public runtime::Object {
 public:
  using StateHandler = std::function<void(bool shown)>;

  // A manager with a new layer, its content source and its controller (null when the device
  // offers no picture in picture); frames stopped, the floating window not shown, no state
  // handler.
  static std::shared_ptr<PiPFloatingManager> create();
  // A manager that takes over from `previous`, with its state handler: `previous` stops its
  // frames and its floating window, and the new one starts them again, at the same pace, as far
  // as they were running.
  static std::shared_ptr<PiPFloatingManager> replacing(PiPFloatingManager& previous);

  PiPFloatingManager(runtime::Class* cls, media::VideoDimensions frameSize);
  // Stops the frames and waits for the render and burst threads.
  ~PiPFloatingManager() override;

  // Replaces the state handler (kept as a block); null for none.
  void setStateHandler(StateHandler handler);

  // Requests to the controller (startPictureInPicture / stopPictureInPicture sends); the window
  // comes or goes later on the main queue, and the state handler hears of it.
  void startPictureInPicture();
  void stopPictureInPicture();
  bool isPictureInPictureActive() const;

  // Frames from the render thread, one interval apart, the first one interval from now; a start
  // while rendering changes the pace.
  void startFrames(double framesPerSecond);
  void stopFrames();
  bool isRendering() const;
  double frameRate() const;

  // `count` frames pushed at once from `threads` threads of their own (shared out between them,
  // each thread's frames one frame interval apart from now); the clock stands still until they
  // are all in. Waits for the previous burst first.
  void pushBurst(std::size_t count, std::size_t threads = 1);

  // Moves to a new layer: a new content source for it, given to the controller through
  // setContentSource:, and the frames from then on go there. The old layer is flushed.
  void replaceLayer();

  runtime::Id displayLayer() const;
  runtime::Id contentSource() const;
  runtime::Id controller() const;
  std::uint64_t framesPushed() const noexcept {
    return static_cast<std::uint64_t>(framesPushed_.load(std::memory_order_acquire));
  }

  // Called by the controller through the delegate methods.
  void pictureInPictureChanged(bool shown);

 private:
  void setUp();
  // A new layer that lets the display sleep, and a content source for it with this manager as
  // its playback delegate.
  void attachNewLayer();
  void renderFrame();
  void joinBurst();
  runtime::Id stateHandler() const;

  mutable std::mutex mutex_;
  // Guarded by mutex_:
  runtime::Id displayLayer_;
  runtime::Id contentSource_;
  runtime::Id pipController_;
  runtime::Id stateHandler_;

  std::atomic<bool> isRendering_{false};
  std::atomic<double> frameRate_{0};
  std::atomic<std::int64_t> framesPushed_{0};
  const media::VideoDimensions frameSize_;

  std::vector<std::thread> burst_;  // main thread only
  FramePump renderer_;  // last: its thread renders into the state above
};

}  // namespace orn::host
