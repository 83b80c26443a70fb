#pragma once
// AVPictureInPictureControllerContentSource: what a picture-in-picture controller shows, either a
// player layer, a sample-buffer display layer driven by a playback delegate, or a video-call view.
//
// Runtime class AVPictureInPictureControllerContentSource (superclass NSObject), methods:
//   initWithPlayerLayer:                                         "@24@0:8@16"
//   initWithSampleBufferDisplayLayer:playbackDelegate:           "@32@0:8@16@24"
//   initWithActiveVideoCallSourceView:contentViewController:     "@32@0:8@16@24"
//   playerLayer, sampleBufferDisplayLayer, sampleBufferPlaybackDelegate,
//   activeVideoCallSourceView, activeVideoCallContentViewController   "@16@0:8"
// An initializer returns null when a required argument is missing or of the wrong class. The
// getters of the other kinds of content return null. The playback delegate and the source view are
// held weakly, the rest strongly. Safe from any thread.

#include <memory>
#include <mutex>

#include "platform/runtime/object.h"

namespace orn::media {

runtime::Class* contentSourceClass();

class PictureInPictureContentSource : public runtime::Object {
 public:
  // An uninitialised source; one of the initializer sends makes it usable.
  static std::shared_ptr<PictureInPictureContentSource> alloc();

  explicit PictureInPictureContentSource(runtime::Class* cls) noexcept : Object(cls) {}

  runtime::Id playerLayer() const;
  runtime::Id sampleBufferDisplayLayer() const;
  runtime::Id sampleBufferPlaybackDelegate() const;
  runtime::Id activeVideoCallSourceView() const;
  runtime::Id activeVideoCallContentViewController() const;
  // Whether there is anything to show: a layer, or a source view that is still alive.
  bool hasContent() const;

  void initWithPlayerLayer(runtime::Id playerLayer);
  void initWithSampleBufferDisplayLayer(runtime::Id layer, runtime::WeakId playbackDelegate);
  void initWithActiveVideoCallSourceView(runtime::WeakId sourceView, runtime::Id contentViewController);

 private:
  mutable std::mutex mutex_;
  runtime::Id playerLayer_;
  runtime::Id sampleBufferDisplayLayer_;
  runtime::WeakId sampleBufferPlaybackDelegate_;
  runtime::WeakId activeVideoCallSourceView_;
  runtime::Id activeVideoCallContentViewController_;
};

}  // namespace orn::media
