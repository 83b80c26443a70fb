/*
 * Connects runtime messages to a C++ object that remembers what picture-in-picture should show.
 * Each message lands in a free function that finds the source behind the receiver and calls its
 * matching member; the initializers first vet their arguments. contentSourceClass ties the
 * selectors to those functions, and alloc makes an instance that has no content until an
 * initializer succeeds. One mutex guards the content fields, so a layer and its delegate, or a
 * view and its controller, are stored as a pair.
 */
#include "platform/media/content_source.h"

#include "platform/media/player_layer.h"
#include "platform/media/sample_buffer_display_layer.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/message.h"

namespace orn::media {

namespace {

using runtime::Object;
using runtime::SEL;

// The runtime hands over a plain Object, so the checked cast decides whether the receiver really
// is a source. Any other receiver ends in the unrecognized-selector error instead of a bad
// reference.
PictureInPictureContentSource& sourceOf(Object* self, SEL cmd) {
  auto* source = dynamic_cast<PictureInPictureContentSource*>(self);
  if (source == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *source;
}

Object* initWithPlayerLayer(Object* self, SEL cmd, Object* playerLayer) {
  // The argument is checked before the receiver is touched, so a refused layer leaves the source
  // as it was and the caller gets null instead of self.
  if (!runtime::isKindOfClass(playerLayer, playerLayerClass())) return nullptr;
  sourceOf(self, cmd).initWithPlayerLayer(runtime::retain(playerLayer));
  return self;
}

Object* initWithSampleBufferDisplayLayer(Object* self, SEL cmd, Object* layer, Object* playbackDelegate) {
  // The delegate may be of any class but must exist, because weak() is called on it just below.
  if (!runtime::isKindOfClass(layer, sampleBufferDisplayLayerClass()) || playbackDelegate == nullptr) return nullptr;
  sourceOf(self, cmd).initWithSampleBufferDisplayLayer(runtime::retain(layer), playbackDelegate->weak());
  return self;
}

Object* initWithActiveVideoCallSourceView(Object* self, SEL cmd, Object* sourceView, Object* contentViewController) {
  if (sourceView == nullptr || contentViewController == nullptr) return nullptr;
  sourceOf(self, cmd).initWithActiveVideoCallSourceView(sourceView->weak(), runtime::retain(contentViewController));
  return self;
}

Object* playerLayer(Object* self, SEL cmd) { return sourceOf(self, cmd).playerLayer().get(); }
Object* sampleBufferDisplayLayer(Object* self, SEL cmd) { return sourceOf(self, cmd).sampleBufferDisplayLayer().get(); }
// Weakly held objects come back autoreleased, so that they outlive the call even if their last
// owner lets go meanwhile.
Object* sampleBufferPlaybackDelegate(Object* self, SEL cmd) {
  return runtime::autorelease(sourceOf(self, cmd).sampleBufferPlaybackDelegate());
}
Object* activeVideoCallSourceView(Object* self, SEL cmd) {
  return runtime::autorelease(sourceOf(self, cmd).activeVideoCallSourceView());
}
Object* activeVideoCallContentViewController(Object* self, SEL cmd) {
  return sourceOf(self, cmd).activeVideoCallContentViewController().get();
}

}  // namespace

runtime::Class* contentSourceClass() {
  // The function-local static runs the registration once, even if several threads ask first at the
  // same moment.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("AVPictureInPictureControllerContentSource",
                                                                runtime::rootClass(), runtime::platformImagePath());
    registered->addMethod("initWithPlayerLayer:", &initWithPlayerLayer, "@24@0:8@16");
    // In this encoding the first @ is the returned object and 32 the total size of the arguments:
    // self at 0, the selector at 8, the layer at 16 and the delegate at 24.
    registered->addMethod("initWithSampleBufferDisplayLayer:playbackDelegate:", &initWithSampleBufferDisplayLayer,
                          "@32@0:8@16@24");
    registered->addMethod("initWithActiveVideoCallSourceView:contentViewController:",
                          &initWithActiveVideoCallSourceView, "@32@0:8@16@24");
    registered->addMethod("playerLayer", &playerLayer, "@16@0:8");
    registered->addMethod("sampleBufferDisplayLayer", &sampleBufferDisplayLayer, "@16@0:8");
    registered->addMethod("sampleBufferPlaybackDelegate", &sampleBufferPlaybackDelegate, "@16@0:8");
    registered->addMethod("activeVideoCallSourceView", &activeVideoCallSourceView, "@16@0:8");
    registered->addMethod("activeVideoCallContentViewController", &activeVideoCallContentViewController, "@16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<PictureInPictureContentSource> PictureInPictureContentSource::alloc() {
  return runtime::make<PictureInPictureContentSource>(contentSourceClass());
}

runtime::Id PictureInPictureContentSource::playerLayer() const {
  std::lock_guard lock(mutex_);
  return playerLayer_;
}

runtime::Id PictureInPictureContentSource::sampleBufferDisplayLayer() const {
  std::lock_guard lock(mutex_);
  return sampleBufferDisplayLayer_;
}

runtime::Id PictureInPictureContentSource::sampleBufferPlaybackDelegate() const {
  std::lock_guard lock(mutex_);
  // Yields null once the delegate is gone; otherwise the strong reference keeps it alive for the
  // caller.
  return sampleBufferPlaybackDelegate_.lock();
}

runtime::Id PictureInPictureContentSource::activeVideoCallSourceView() const {
  std::lock_guard lock(mutex_);
  return activeVideoCallSourceView_.lock();
}

runtime::Id PictureInPictureContentSource::activeVideoCallContentViewController() const {
  std::lock_guard lock(mutex_);
  return activeVideoCallContentViewController_;
}

bool PictureInPictureContentSource::hasContent() const {
  std::lock_guard lock(mutex_);
  // A layer counts for as long as this source holds it, but a view stops counting when its last
  // owner lets go. A video-call source can therefore turn from true to false with no call made on
  // it, even though its content view controller is still held.
  return playerLayer_ || sampleBufferDisplayLayer_ || !activeVideoCallSourceView_.expired();
}

void PictureInPictureContentSource::initWithPlayerLayer(runtime::Id playerLayer) {
  std::lock_guard lock(mutex_);
  playerLayer_ = std::move(playerLayer);
}

void PictureInPictureContentSource::initWithSampleBufferDisplayLayer(runtime::Id layer,
                                                                     runtime::WeakId playbackDelegate) {
  std::lock_guard lock(mutex_);
  sampleBufferDisplayLayer_ = std::move(layer);
  sampleBufferPlaybackDelegate_ = std::move(playbackDelegate);
}

void PictureInPictureContentSource::initWithActiveVideoCallSourceView(runtime::WeakId sourceView,
                                                                      runtime::Id contentViewController) {
  std::lock_guard lock(mutex_);
  activeVideoCallSourceView_ = std::move(sourceView);
  activeVideoCallContentViewController_ = std::move(contentViewController);
}

}  // namespace orn::media
