/*
 * Runs the start and stop of picture-in-picture as a small state machine driven by runtime
 * messages. A request checks the current phase, moves it to Starting or Stopping and queues a
 * block on the main queue; that block calls completeTransition, which tells the delegate, settles
 * the phase and tells the delegate again. What can be shown comes from a player layer set directly
 * or from the content source. One mutex guards the phase, the content and the delegate, and it is
 * released before the delegate or the content source is called.
 */
#include "platform/media/picture_in_picture_controller.h"

#include <atomic>
#include <utility>

#include "platform/dispatch/main_queue.h"
#include "platform/media/content_source.h"
#include "platform/media/player_layer.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/message.h"

namespace orn::media {

namespace {

using runtime::Object;
using runtime::SEL;

std::atomic<bool> pictureInPictureSupported{true};

PictureInPictureController& controllerOf(Object* self, SEL cmd) {
  auto* controller = dynamic_cast<PictureInPictureController*>(self);
  if (controller == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *controller;
}

bool isSupportedMethod(Object*, SEL) { return isPictureInPictureSupported(); }

Object* initWithPlayerLayer(Object* self, SEL cmd, Object* playerLayer) {
  // Device support is tested along with the argument, so on an unsupported device even a valid
  // layer gives null and nothing is stored.
  if (!isPictureInPictureSupported() || !runtime::isKindOfClass(playerLayer, playerLayerClass())) return nullptr;
  controllerOf(self, cmd).setPlayerLayer(runtime::retain(playerLayer));
  return self;
}

Object* initWithContentSource(Object* self, SEL cmd, Object* source) {
  if (!isPictureInPictureSupported() || !runtime::isKindOfClass(source, contentSourceClass())) return nullptr;
  controllerOf(self, cmd).setContentSource(runtime::retain(source));
  return self;
}

Object* contentSource(Object* self, SEL cmd) { return controllerOf(self, cmd).contentSource().get(); }

// Unlike initWithContentSource, this does not check the class. An object of another class is
// stored and handed back by contentSource, but the casts in playerLayer and isPossible treat it as
// no content.
void setContentSource(Object* self, SEL cmd, Object* source) {
  controllerOf(self, cmd).setContentSource(runtime::retain(source));
}

// Weakly held: returned autoreleased so that it outlives the call.
Object* delegate(Object* self, SEL cmd) { return runtime::autorelease(controllerOf(self, cmd).delegate()); }

void setDelegate(Object* self, SEL cmd, Object* delegate) {
  controllerOf(self, cmd).setDelegate(delegate ? delegate->weak() : runtime::WeakId{});
}

Object* playerLayer(Object* self, SEL cmd) { return controllerOf(self, cmd).playerLayer().get(); }

void startPictureInPicture(Object* self, SEL cmd) { controllerOf(self, cmd).requestStart(); }
void stopPictureInPicture(Object* self, SEL cmd) { controllerOf(self, cmd).requestStop(); }

bool isActive(Object* self, SEL cmd) { return controllerOf(self, cmd).isActive(); }
bool isPossible(Object* self, SEL cmd) { return controllerOf(self, cmd).isPossible(); }
bool isSuspended(Object* self, SEL cmd) { return controllerOf(self, cmd).isSuspended(); }

void tellDelegate(Object* delegate, const char* selectorName, Object* controller) {
  const SEL selector = runtime::sel(selectorName);
  // The delegate methods are optional, so each is sent only to a delegate that implements it.
  if (runtime::respondsTo(delegate, selector)) runtime::send<void(Object*)>(delegate, selector, controller);
}

}  // namespace

bool isPictureInPictureSupported() noexcept { return pictureInPictureSupported.load(std::memory_order_acquire); }

void setPictureInPictureSupported(bool supported) noexcept {
  pictureInPictureSupported.store(supported, std::memory_order_release);
}

runtime::Class* pictureInPictureControllerClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("AVPictureInPictureController", runtime::rootClass(),
                                                                runtime::platformImagePath());
    // Added to the metaclass because this message goes to the class itself, before any controller
    // exists.
    registered->metaclass()->addMethod("isPictureInPictureSupported", &isSupportedMethod, "B16@0:8");
    registered->addMethod("initWithPlayerLayer:", &initWithPlayerLayer, "@24@0:8@16");
    registered->addMethod("initWithContentSource:", &initWithContentSource, "@24@0:8@16");
    registered->addMethod("contentSource", &contentSource, "@16@0:8");
    registered->addMethod("setContentSource:", &setContentSource, "v24@0:8@16");
    registered->addMethod("delegate", &delegate, "@16@0:8");
    registered->addMethod("setDelegate:", &setDelegate, "v24@0:8@16");
    registered->addMethod("playerLayer", &playerLayer, "@16@0:8");
    registered->addMethod("startPictureInPicture", &startPictureInPicture, "v16@0:8");
    registered->addMethod("stopPictureInPicture", &stopPictureInPicture, "v16@0:8");
    registered->addMethod("isPictureInPictureActive", &isActive, "B16@0:8");
    registered->addMethod("isPictureInPicturePossible", &isPossible, "B16@0:8");
    registered->addMethod("isPictureInPictureSuspended", &isSuspended, "B16@0:8");
    return registered;
  }();
  return cls;
}

std::shared_ptr<PictureInPictureController> PictureInPictureController::alloc() {
  return runtime::make<PictureInPictureController>(pictureInPictureControllerClass());
}

runtime::Id PictureInPictureController::contentSource() const {
  std::lock_guard lock(mutex_);
  return contentSource_;
}

void PictureInPictureController::setContentSource(runtime::Id source) {
  runtime::Id previous;  // released after unlocking: its destruction may run code
  std::lock_guard lock(mutex_);
  previous = std::exchange(contentSource_, std::move(source));
}

runtime::Id PictureInPictureController::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void PictureInPictureController::setDelegate(runtime::WeakId delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

runtime::Id PictureInPictureController::playerLayer() const {
  runtime::Id source;
  {
    std::lock_guard lock(mutex_);
    if (playerLayer_) return playerLayer_;
    // Copying the strong reference out keeps the source alive after unlocking, and its own mutex
    // is then taken without this one being held.
    source = contentSource_;
  }
  auto* typed = dynamic_cast<PictureInPictureContentSource*>(source.get());
  return typed ? typed->playerLayer() : nullptr;
}

void PictureInPictureController::setPlayerLayer(runtime::Id playerLayer) {
  runtime::Id previous;
  // Declared after previous, the lock is destroyed first, so the old layer is let go with the
  // mutex already free.
  std::lock_guard lock(mutex_);
  previous = std::exchange(playerLayer_, std::move(playerLayer));
}

bool PictureInPictureController::isActive() const {
  std::lock_guard lock(mutex_);
  // The window still counts as active while it is stopping: a delegate asking during the "will
  // stop" message gets true, and during "did stop" false. While starting the answer is false until
  // the phase settles.
  return phase_ == Phase::Active || phase_ == Phase::Stopping;
}

bool PictureInPictureController::isPossible() const {
  if (!isPictureInPictureSupported()) return false;
  runtime::Id source;
  {
    std::lock_guard lock(mutex_);
    // A directly set player layer is enough by itself; the content source is consulted only
    // without one.
    if (playerLayer_) return true;
    source = contentSource_;
  }
  auto* typed = dynamic_cast<PictureInPictureContentSource*>(source.get());
  return typed != nullptr && typed->hasContent();
}

bool PictureInPictureController::isSuspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

void PictureInPictureController::setSuspended(bool suspended) {
  std::lock_guard lock(mutex_);
  suspended_ = suspended;
}

void PictureInPictureController::requestStart() {
  // Asked before locking, because isPossible takes the same mutex, which is not recursive. Support
  // and content are not checked again when the queued block runs.
  if (!isPossible()) return;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Inactive) return;
    phase_ = Phase::Starting;
  }
  // The weak capture means a pending request does not keep the controller alive. If it is gone by
  // the time the block runs, the delegate hears nothing.
  dispatch::mainAsync([weakSelf = weak()] {
    if (auto self = std::static_pointer_cast<PictureInPictureController>(weakSelf.lock())) {
      self->completeTransition(Phase::Starting, Phase::Active, "pictureInPictureControllerWillStartPictureInPicture:",
                               "pictureInPictureControllerDidStartPictureInPicture:");
    }
  });
}

void PictureInPictureController::requestStop() {
  {
    std::lock_guard lock(mutex_);
    // A start that has not settled is cancelled on the spot, with no stop messages. After start,
    // stop, start, two blocks are queued: the first finds Starting and completes it, the second
    // finds Active and returns.
    if (phase_ == Phase::Starting) {
      phase_ = Phase::Inactive;  // the pending start finds nothing to complete
      return;
    }
    if (phase_ != Phase::Active) return;
    phase_ = Phase::Stopping;
  }
  dispatch::mainAsync([weakSelf = weak()] {
    if (auto self = std::static_pointer_cast<PictureInPictureController>(weakSelf.lock())) {
      self->completeTransition(Phase::Stopping, Phase::Inactive, "pictureInPictureControllerWillStopPictureInPicture:",
                               "pictureInPictureControllerDidStopPictureInPicture:");
    }
  });
}

// Carries out a queued request only if the phase is still the one the request set. The same
// delegate, held strongly throughout, gets both messages, even if setDelegate replaces it in
// between.
void PictureInPictureController::completeTransition(Phase from, Phase to, const char* willSelector,
                                                    const char* didSelector) {
  runtime::Id listener;
  {
    std::lock_guard lock(mutex_);
    if (phase_ != from) return;
    listener = delegate_.lock();
  }
  // Sent without the lock, so the delegate may query the controller or call requestStop from
  // inside this message. If it stops a start here, the phase is back to Inactive, the check below
  // fails and no "did" message follows.
  tellDelegate(listener.get(), willSelector, this);
  {
    std::lock_guard lock(mutex_);
    if (phase_ != from) return;  // the delegate changed course while it was told
    phase_ = to;
  }
  tellDelegate(listener.get(), didSelector, this);
}

}  // namespace orn::media
