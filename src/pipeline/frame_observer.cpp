// The frame observer on the host's video path: counts the frames pushed into the floating-view
// manager's layer and, in the first 120 seconds of a run, keeps a few of them with the code that
// pushed them. Pixels are never read.

#include <cmath>
#include <mutex>

#include "pipeline/caller_image.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_state.h"
#include "platform/media/sample_buffer.h"
#include "platform/runtime/class.h"

using nlohmann::ordered_json;
using namespace orn::pipeline;

namespace {

// Format and timing of the frame, as far as the buffer carries them.
void describeBuffer(orn::media::SampleBufferRef buffer, ordered_json& sample) {
  namespace media = orn::media;
  if (const media::FormatDescription* format = media::formatDescription(buffer)) {
    const media::FourCharCode type = media::mediaType(format);
    sample["mediaType"] = type;
    sample["mediaSubtype"] = media::mediaSubtype(format);
    if (type == media::kMediaTypeVideo) {
      const media::VideoDimensions dimensions = media::videoDimensions(format);
      sample["width"] = dimensions.width;
      sample["height"] = dimensions.height;
    }
  }
  if (const media::ImageBuffer* image = media::imageBuffer(buffer)) {
    sample["pixelFormat"] = media::pixelFormatType(image);
  }
  const media::MediaTime time = media::presentationTimeStamp(buffer);
  constexpr std::uint32_t kNotANumber =
      media::MediaTime::kPositiveInfinity | media::MediaTime::kNegativeInfinity | media::MediaTime::kIndefinite;
  if ((time.flags & media::MediaTime::kValid) != 0 && (time.flags & kNotANumber) == 0) {
    const double seconds = media::seconds(time);
    if (std::isfinite(seconds)) sample["presentationSeconds"] = seconds;
  }
}

// The frame sample, built outside the lock.
ordered_json frameSample(double elapsed, orn::runtime::Object* layer, orn::media::SampleBufferRef buffer) {
  ordered_json sample = {{"elapsed", elapsed},
                         {"layerClass", std::string(orn::runtime::className(layer))},
                         {"stack", captureCallerImages(kFrameImageFilter, kFrameStackMaximum)},
                         {"pixelBytesRead", false}};
  if (buffer != nullptr) describeBuffer(buffer, sample);
  return sample;
}

}  // namespace

void ORNObserveFrame(orn::runtime::Object* layer, orn::media::SampleBufferRef sampleBuffer) {
  PipelineState& state = pipelineState();
  if (!state.active.load(std::memory_order_relaxed) || layer == nullptr) return;

  // The layer test comes before the clock: a frame of any other layer costs one lock and one tag
  // read, and only counted frames read the clock.
  std::unique_lock lock(pipelineLock());
  const std::uint64_t generation = state.generation.load(std::memory_order_relaxed);
  if (layerGeneration(layer) != generation) return;
  const double now = pipelineNow();
  if (!liveAt(state, now)) return;
  // Every writer of the count holds the pipeline lock, so a plain increment suffices; readers
  // without the lock still see whole values.
  state.framesEnqueued.store(state.framesEnqueued.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  state.lastFrameTime.store(now, std::memory_order_relaxed);

  if (!(now < state.detailDeadline.load(std::memory_order_relaxed))) return;
  if (now < 0 || !std::isfinite(now)) return;
  if (state.stackSampleCount >= kMaximumFrameSamples || now < state.nextStackTime) return;
  // The slot is used up from here on, even if the run ends before the sample is stored.
  ++state.stackSampleCount;
  state.nextStackTime = now + kMinimumSampleIntervalSeconds;
  const double elapsed = now - state.startTime.load(std::memory_order_relaxed);
  lock.unlock();

  ordered_json sample = frameSample(elapsed, layer, sampleBuffer);

  lock.lock();
  if (liveAt(state, pipelineNow()) && state.generation.load(std::memory_order_relaxed) == generation) {
    state.frameSamples.push_back(std::move(sample));
  }
}
