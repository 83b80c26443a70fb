#pragma once
// A decoded video frame as the host's renderers push it: H.264 ('vide', 'avc1') in the camera's
// bi-planar 4:2:0 format, stamped on the media clock.

#include "platform/media/sample_buffer.h"
#include "platform/runtime/object.h"

namespace orn::host {

// Frames are stamped on this timescale, the usual one for video.
inline constexpr std::int32_t kVideoTimescale = 90'000;

// A frame of `size` to be presented at `mediaSeconds` of the media clock.
media::SampleBuffer videoFrame(media::VideoDimensions size, double mediaSeconds);

// Hands `frame` to a sample-buffer display layer through its enqueueSampleBuffer: send.
void enqueueFrame(runtime::Object* layer, const media::SampleBuffer& frame);

}  // namespace orn::host
