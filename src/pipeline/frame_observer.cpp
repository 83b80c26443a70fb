// The frame observer on the host's video path. With no run ever live there is no frame to count,
// so it returns at once and the frame goes on to the layer untouched.

#include "pipeline/pipeline.h"

void ORNObserveFrame(orn::runtime::Object* /*layer*/, orn::media::SampleBufferRef /*sampleBuffer*/) {}
