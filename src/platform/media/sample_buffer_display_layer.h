#pragma once
// AVSampleBufferDisplayLayer: the layer into which a video pipeline pushes decoded frames.
//
// Runtime class AVSampleBufferDisplayLayer (superclass CALayer), methods:
//   enqueueSampleBuffer:                          "v24@0:8^{opaqueCMSampleBuffer=}16"
//   flush                                         "v16@0:8"
//   setPreventsDisplaySleepDuringVideoPlayback:   "v20@0:8B16"
//   preventsDisplaySleepDuringVideoPlayback       "B16@0:8"   (true until set)
//
// Frames arrive on rendering threads, several at once: every method is safe from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/media/sample_buffer.h"
#include "platform/runtime/object.h"

namespace orn::media {

runtime::Class* sampleBufferDisplayLayerClass();

class SampleBufferDisplayLayer : public runtime::Object {
 public:
  static std::shared_ptr<SampleBufferDisplayLayer> create();

  explicit SampleBufferDisplayLayer(runtime::Class* cls) noexcept : Object(cls) {}

  // Frames received since the layer was made; a flush does not take them back.
  std::uint64_t enqueuedFrameCount() const noexcept { return enqueued_.load(std::memory_order_acquire); }
  // A copy of the frame that would be shown now: the last enqueued since the last flush.
  std::optional<SampleBuffer> displayedFrame() const;
  bool preventsDisplaySleep() const noexcept { return preventsDisplaySleep_.load(std::memory_order_acquire); }

  void enqueue(const SampleBuffer& buffer);
  void flush();
  void setPreventsDisplaySleep(bool prevents) noexcept {
    preventsDisplaySleep_.store(prevents, std::memory_order_release);
  }

 private:
  std::atomic<std::uint64_t> enqueued_{0};
  std::atomic<bool> preventsDisplaySleep_{true};
  mutable std::mutex frameMutex_;
  std::optional<SampleBuffer> displayed_;
};

}  // namespace orn::media
