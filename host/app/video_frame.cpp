/*
 * Makes the stamped video frames and sends them to a display layer.
 */
#include "app/video_frame.h"

#include <cmath>

#include "platform/runtime/message.h"

namespace orn::host {

media::SampleBuffer videoFrame(media::VideoDimensions size, double mediaSeconds) {
  // Rounded to the nearest tick, so that 1/30 s gives 3000 even if the product falls just below
  // it.
  const auto ticks = static_cast<std::int64_t>(std::llround(mediaSeconds * kVideoTimescale));
  return media::makeVideoFrame(size, media::kPixelFormat420BiPlanarVideoRange,
                               media::MediaTime::make(ticks, kVideoTimescale), media::kVideoCodecH264);
}

void enqueueFrame(runtime::Object* layer, const media::SampleBuffer& frame) {
  runtime::send<void(media::SampleBufferRef)>(layer, runtime::sel("enqueueSampleBuffer:"), &frame);
}

}  // namespace orn::host
