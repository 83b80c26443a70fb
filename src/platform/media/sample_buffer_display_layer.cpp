/*
 * Makes AVSampleBufferDisplayLayer available to message sends and keeps the latest frame pushed
 * into each layer. A message lands in one of the free functions, which finds the C++ layer behind
 * the receiver and forwards to the method of the same purpose. The frame is guarded by a mutex,
 * while the frame count and the sleep flag are atomics read without it.
 */
#include "platform/media/sample_buffer_display_layer.h"

#include <string>

#include "platform/media/layer_class.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::media {

namespace {

using runtime::Object;
using runtime::SEL;

SampleBufferDisplayLayer& layerOf(Object* self, SEL cmd) {
  auto* layer = dynamic_cast<SampleBufferDisplayLayer*>(self);
  // The cast gives null for a receiver of another type; the dereference below relies on
  // throwUnrecognizedSelector not returning.
  if (layer == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *layer;
}

void enqueueSampleBuffer(Object* self, SEL cmd, SampleBufferRef buffer) {
  // Checked before the receiver is resolved, and needed because the buffer is dereferenced below.
  if (buffer == nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException,
                             "-[AVSampleBufferDisplayLayer enqueueSampleBuffer:]: sample buffer is null");
  }
  layerOf(self, cmd).enqueue(*buffer);
}

void flush(Object* self, SEL cmd) { layerOf(self, cmd).flush(); }

void setPreventsDisplaySleep(Object* self, SEL cmd, bool prevents) {
  layerOf(self, cmd).setPreventsDisplaySleep(prevents);
}

bool preventsDisplaySleep(Object* self, SEL cmd) { return layerOf(self, cmd).preventsDisplaySleep(); }

}  // namespace

runtime::Class* sampleBufferDisplayLayerClass() {
  // A static local is initialised once even when first calls race, so later calls get the same
  // class without adding the methods again.
  static runtime::Class* cls = [] {
    runtime::Class* registered =
        runtime::lookUpOrRegisterClass("AVSampleBufferDisplayLayer", layerClass(), runtime::platformImagePath());
    // The pieces join to "v24@0:8^{opaqueCMSampleBuffer=}16": receiver at 0, selector at 8, the
    // pointer at 16, 24 bytes in all.
    registered->addMethod("enqueueSampleBuffer:", &enqueueSampleBuffer,
                          "v24@0:8" + std::string(kSampleBufferRefEncoding) + "16");
    registered->addMethod("flush", &flush, "v16@0:8");
    registered->addMethod("setPreventsDisplaySleepDuringVideoPlayback:", &setPreventsDisplaySleep, "v20@0:8B16");
    registered->addMethod("preventsDisplaySleepDuringVideoPlayback", &preventsDisplaySleep, "B16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<SampleBufferDisplayLayer> SampleBufferDisplayLayer::create() {
  return runtime::make<SampleBufferDisplayLayer>(sampleBufferDisplayLayerClass());
}

std::optional<SampleBuffer> SampleBufferDisplayLayer::displayedFrame() const {
  std::lock_guard lock(frameMutex_);
  return displayed_;
}

void SampleBufferDisplayLayer::enqueue(const SampleBuffer& buffer) {
  std::lock_guard lock(frameMutex_);
  // The frame is copied, so the caller's buffer need not outlive the call. Counting after the
  // store means that whoever sees the new count and then asks for the frame does not get an older
  // one.
  displayed_ = buffer;
  enqueued_.fetch_add(1, std::memory_order_acq_rel);
}

void SampleBufferDisplayLayer::flush() {
  std::lock_guard lock(frameMutex_);
  displayed_.reset();
}

}  // namespace orn::media
