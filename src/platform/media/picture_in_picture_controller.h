#pragma once
// AVPictureInPictureController: shows a content source in a floating window.
//
// Runtime class AVPictureInPictureController (superclass NSObject), methods:
//   +isPictureInPictureSupported      "B16@0:8"
//   initWithPlayerLayer:              "@24@0:8@16"
//   initWithContentSource:            "@24@0:8@16"
//   contentSource                     "@16@0:8"
//   setContentSource:                 "v24@0:8@16"   (held strongly)
//   delegate                          "@16@0:8"
//   setDelegate:                      "v24@0:8@16"   (held weakly)
//   playerLayer                       "@16@0:8"      (the one given at init, else the source's)
//   startPictureInPicture             "v16@0:8"
//   stopPictureInPicture              "v16@0:8"
//   isPictureInPictureActive          "B16@0:8"
//   isPictureInPicturePossible        "B16@0:8"      (supported and there is content to show)
//   isPictureInPictureSuspended       "B16@0:8"
//
// The initializers return null when the device does not support picture-in-picture, or when the
// layer or source is missing or of the wrong class.
//
// Start and stop are requests: they return at once, and the transition happens later on the main
// queue, framed by the delegate's optional
//   pictureInPictureControllerWillStartPictureInPicture:   "v24@0:8@16"
//   pictureInPictureControllerDidStartPictureInPicture:
//   pictureInPictureControllerWillStopPictureInPicture:
//   pictureInPictureControllerDidStopPictureInPicture:
// sent through the runtime. A start that is not possible, or a stop while nothing is shown, does
// nothing. State reads are safe from any thread.

#include <memory>
#include <mutex>

#include "platform/runtime/object.h"

namespace orn::media {

runtime::Class* pictureInPictureControllerClass();

// Whether the device offers picture-in-picture (true unless a test or a device profile says not).
bool isPictureInPictureSupported() noexcept;
void setPictureInPictureSupported(bool supported) noexcept;

class PictureInPictureController : public runtime::Object {
 public:
  // An uninitialised controller; one of the initializer sends makes it usable.
  static std::shared_ptr<PictureInPictureController> alloc();

  explicit PictureInPictureController(runtime::Class* cls) noexcept : Object(cls) {}

  runtime::Id contentSource() const;
  void setContentSource(runtime::Id source);
  runtime::Id delegate() const;
  void setDelegate(runtime::WeakId delegate);
  runtime::Id playerLayer() const;
  void setPlayerLayer(runtime::Id playerLayer);

  bool isActive() const;
  bool isPossible() const;
  bool isSuspended() const;
  // The system holds the floating window back (a call, a locked screen) or lets it go on.
  void setSuspended(bool suspended);

  void requestStart();
  void requestStop();

 private:
  enum class Phase { Inactive, Starting, Active, Stopping };

  // Runs on the main queue after a request: the delegate hears "will", the state changes, then "did".
  void completeTransition(Phase from, Phase to, const char* willSelector, const char* didSelector);

  mutable std::mutex mutex_;
  runtime::Id contentSource_;
  runtime::Id playerLayer_;
  runtime::WeakId delegate_;
  Phase phase_ = Phase::Inactive;
  bool suspended_ = false;
};

}  // namespace orn::media
