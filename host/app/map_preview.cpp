/*
 * Makes a frame for the current media time on each call from the render thread, and counts it only
 * after handing it to the layer.
 */
#include "app/map_preview.h"

#include "app/video_frame.h"
#include "platform/dispatch/clock.h"

namespace orn::host {

MapPreview::MapPreview()
    : layer_(media::SampleBufferDisplayLayer::create()), renderer_("map-preview", [this] { renderFrame(); }) {}

void MapPreview::startFrames(double framesPerSecond) { renderer_.start(framesPerSecond); }

void MapPreview::stopFrames() { renderer_.stop(); }

void MapPreview::renderFrame() {
  enqueueFrame(layer_.get(), videoFrame(kPreviewFrameSize, dispatch::mediaSeconds()));
  framesPushed_.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace orn::host
