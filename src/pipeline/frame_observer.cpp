// The frame observer on the host's video path: counts the frames pushed into the floating-view
// manager's layer and, in the first 120 seconds of a run, keeps a few of them with the code that
// pushed them. Pixels are never read.

#include <cmath>
#include <mutex>
#include <optional>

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

// A sample slot that a counted frame claimed: its run's generation and the frame's elapsed time.
struct SampleSlot {
  std::uint64_t generation;
  double elapsed;
};

// Counts a frame of the manager's layer under the lock; a slot when the frame is also to be sampled.
std::optional<SampleSlot> countFrame(orn::runtime::Object* layer) {
  PipelineState& state = pipelineState();
  PipelineRun& run = pipelineRun();
  // The layer test comes before the clock: a frame of any other layer costs one lock and one tag
  // read, and only counted frames read the clock.
  std::lock_guard lock(pipelineLock());
  const std::uint64_t generation = run.generation.load(std::memory_order_relaxed);
  if (layerGeneration(layer) != generation) return std::nullopt;
  const double now = pipelineNow();
  if (!liveAt(run, now)) return std::nullopt;
  // Every writer of the count holds the pipeline lock, so a plain increment suffices; readers
  // without the lock still see whole values.
  run.framesEnqueued.store(run.framesEnqueued.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  run.lastFrameTime.store(now, std::memory_order_relaxed);

  if (!(now < run.detailDeadline.load(std::memory_order_relaxed))) return std::nullopt;
  if (now < 0 || !std::isfinite(now)) return std::nullopt;
  if (state.stackSampleCount >= kMaximumFrameSamples || now < state.nextStackTime) return std::nullopt;
  // The slot is used up from here on, even if the run ends before the sample is stored.
  ++state.stackSampleCount;
  state.nextStackTime = now + kMinimumSampleIntervalSeconds;
  return SampleSlot{generation, now - run.startTime.load(std::memory_order_relaxed)};
}

// Builds the sample outside the lock, and keeps it if its run is still live and current. Out of
// line: at most 12 frames of a run come here.
[[gnu::noinline]] void keepFrameSample(const SampleSlot& slot, orn::runtime::Object* layer,
                                       orn::media::SampleBufferRef sampleBuffer) {
  ordered_json sample = frameSample(slot.elapsed, layer, sampleBuffer);
  const PipelineRun& run = pipelineRun();
  std::lock_guard lock(pipelineLock());
  if (liveAt(run, pipelineNow()) && run.generation.load(std::memory_order_relaxed) == slot.generation) {
    pipelineState().frameSamples.push_back(std::move(sample));
  }
}

// The observer's work once a run is open: kept out of ORNObserveFrame, so that the host's frames
// outside a measurement pay only for the flag test.
[[gnu::noinline]] void observeFrame(orn::runtime::Object* layer, orn::media::SampleBufferRef sampleBuffer) {
  if (layer == nullptr) return;
  if (const std::optional<SampleSlot> slot = countFrame(layer)) keepFrameSample(*slot, layer, sampleBuffer);
}

}  // namespace

void ORNObserveFrame(orn::runtime::Object* layer, orn::media::SampleBufferRef sampleBuffer) {
  if (pipelineRun().active.load(std::memory_order_relaxed)) observeFrame(layer, sampleBuffer);
}
