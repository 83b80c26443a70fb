// The registry of picture-in-picture controllers that the host creates or drives, held weakly,
// and their description at each sample.

#include <algorithm>
#include <vector>

#include "common/never_destroyed.h"
#include "model/guarded_getters.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/main_queue.h"
#include "platform/runtime/runtime.h"
#include "session/session_clock.h"
#include "session/session_internal.h"
#include "session/view_tree.h"

using nlohmann::ordered_json;
using namespace orn::session;

namespace {

constexpr std::size_t kMaximumControllers = 8;
constexpr const char* kAttachments[] = {"playerLayer", "sampleBufferDisplayLayer", "sampleBufferPlaybackDelegate",
                                        "activeVideoCallSourceView", "activeVideoCallContentViewController"};

// Touched on the main thread only, and never destroyed: the host's own code may still drive a
// controller on the main thread while the process exits (from a static object's destructor).
std::vector<orn::runtime::WeakId>& registry() {
  static orn::NeverDestroyed<std::vector<orn::runtime::WeakId>> controllers;
  return *controllers;
}

// Returns strong references, so each controller stays alive while the caller reads it, although
// the registry itself keeps none alive.
std::vector<orn::runtime::Id> liveControllers() {
  auto& entries = registry();
  // Expired entries go first, so that dead controllers do not hold places under the limit of
  // eight.
  std::erase_if(entries, [](const orn::runtime::WeakId& entry) { return entry.expired(); });
  std::vector<orn::runtime::Id> live;
  for (const auto& entry : entries) {
    if (auto controller = entry.lock()) live.push_back(std::move(controller));
  }
  return live;
}

// Keeps each controller once, compared by address. With eight alive, a ninth is ignored; it can
// enter on a later call, after one of the others has died.
void admit(orn::runtime::Object* controller) {
  auto live = liveControllers();
  const bool present = std::any_of(live.begin(), live.end(), [controller](const auto& entry) { return entry.get() == controller; });
  if (!present && live.size() < kMaximumControllers) registry().push_back(controller->weak());
}

// JSON null stands for a value that could not be read, which keeps it apart from a real false.
ordered_json nullableBool(std::optional<bool> value) { return value ? ordered_json(*value) : ordered_json(nullptr); }

}  // namespace

void ORNRegisterController(orn::runtime::Object* controller, std::string_view event) {
  if (controller == nullptr) return;
  // The weak reference keeps a queued task from prolonging the controller's life, and the event
  // name is copied because the caller's text may be gone by the time the task runs.
  auto task = [weak = controller->weak(), event = std::string(event)] {
    auto strong = weak.lock();
    if (!strong) return;
    // Admission does not depend on a running measurement: a controller registered beforehand still
    // appears in later samples, even though recordController drops its event.
    admit(strong.get());
    ORNProbe::shared().recordController(strong.get(), event);
  };
  // On the main thread the task runs at once, so the event is recorded before the caller goes on.
  // Other threads queue it, which keeps the registry on the main thread.
  if (orn::dispatch::isMainThread()) {
    task();
  } else {
    orn::dispatch::mainAsync(std::move(task));
  }
}

void ORNProbe::recordController(orn::runtime::Object* controller, std::string_view eventName) {
  if (!running_ || !window_.holds(sessionNow())) return;
  ORNTrackPipeline(controller);
  if (running_) ++phaseRevision_;
  const auto active = readGuardedBool(controller, "isPictureInPictureActive");
  event(eventName, {{"class", classNameOf(controller)},
                    {"active", nullableBool(active)},
                    {"sourceClass", classNameOf(readGuardedObject(controller, "contentSource"))}});
}

ordered_json ORNProbe::controllersWithViews(bool includeViews) const {
  ordered_json records = ordered_json::array();
  for (const auto& strong : liveControllers()) {
    if (records.size() >= kMaximumControllers) break;
    orn::runtime::Object* controller = strong.get();
    ORNTrackPipeline(controller);
    orn::runtime::Object* source = readGuardedObject(controller, "contentSource");
    orn::runtime::Object* delegate = readGuardedObject(controller, "delegate");
    ordered_json record = {{"class", classNameOf(controller)},
                           {"delegateClass", classNameOf(delegate)},
                           {"contentSourceClass", classNameOf(source)},
                           {"active", nullableBool(readGuardedBool(controller, "isPictureInPictureActive"))},
                           {"possible", nullableBool(readGuardedBool(controller, "isPictureInPicturePossible"))},
                           {"suspended", nullableBool(readGuardedBool(controller, "isPictureInPictureSuspended"))}};
    for (const char* name : kAttachments) {
      orn::runtime::Object* value = readGuardedObject(source, name);
      // The content source's value wins; the controller itself is asked only when the source gives
      // none. An attachment found on neither leaves no key in the record.
      if (value == nullptr) value = readGuardedObject(controller, name);
      if (value == nullptr) continue;
      record[name] = classNameOf(value);
      if (!includeViews) continue;
      // A view is summarized directly. For a view controller the view must already be loaded,
      // because asking for `view` would otherwise load it and change the host's behaviour. Other
      // objects, such as layers, leave only their class name. The tree goes under the attachment's
      // name plus "Tree", for example "activeVideoCallSourceViewTree".
      if (isView(value)) {
        record[std::string(name) + "Tree"] = summarizeViewTree(value);
      } else if (isViewController(value) && readGuardedBool(value, "isViewLoaded").value_or(false)) {
        record[std::string(name) + "Tree"] = summarizeViewTree(readGuardedObject(value, "view"));
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}
