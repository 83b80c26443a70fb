#pragma once
// The map screen's live preview: a sample-buffer display layer of its own, fed by a render thread
// of its own. It belongs to no floating-view manager and no picture-in-picture controller, so its
// frames are video the probe must leave uncounted.

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/frame_pump.h"
#include "platform/media/sample_buffer.h"
#include "platform/media/sample_buffer_display_layer.h"

namespace orn::host {

inline constexpr media::VideoDimensions kPreviewFrameSize{640, 360};

class MapPreview {
 public:
  MapPreview();

  // As FramePump's start and stop; main thread.
  void startFrames(double framesPerSecond);
  void stopFrames();

  media::SampleBufferDisplayLayer& layer() const noexcept { return *layer_; }
  std::uint64_t framesPushed() const noexcept { return framesPushed_.load(std::memory_order_acquire); }

 private:
  void renderFrame();

  const std::shared_ptr<media::SampleBufferDisplayLayer> layer_;
  std::atomic<std::uint64_t> framesPushed_{0};
  FramePump renderer_;  // last: its thread renders into the layer
};

}  // namespace orn::host
