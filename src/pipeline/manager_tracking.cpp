// Finding the floating-view manager behind a picture-in-picture controller: tagging its display
// layer for the frame observer and recording its declared instance variables (never their values).

#include <mutex>
#include <string>

#include "evidence/evidence.h"
#include "model/guarded_getters.h"
#include "model/host_call.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_state.h"
#include "platform/runtime/runtime.h"

using nlohmann::ordered_json;
using namespace orn::pipeline;

namespace {

constexpr std::string_view kManagerClass = "Runner.PiPFloatingManager";
constexpr std::size_t kMaximumIvars = 32;

// The class's own instance variables, names and encodings only.
ordered_json ivarMetadata(const orn::runtime::Class& cls) {
  ordered_json entries = ordered_json::array();
  for (const orn::runtime::Ivar& ivar : cls.ivars()) {
    if (entries.size() >= kMaximumIvars) break;
    if (ivar.name.empty() || ivar.types.empty()) continue;
    entries.push_back({{"name", ORNTruncate160(ivar.name)}, {"encoding", ORNTruncate160(ivar.types)}});
  }
  return entries;
}

void recordManagerMetadata(const orn::runtime::Class& cls, const std::string& className) {
  PipelineState& state = pipelineState();
  {
    std::lock_guard lock(pipelineLock());
    if (state.managerMetadata.contains(className)) return;
  }
  ordered_json entries = ivarMetadata(cls);
  std::lock_guard lock(pipelineLock());
  if (!liveAt(pipelineRun(), ORNPipelineNow())) return;
  state.managerMetadata[className] = {{"class", className}, {"ivarMetadata", std::move(entries)}, {"valuesRead", false}};
}

}  // namespace

void ORNTrackPipeline(orn::runtime::Object* controller) {
  const PipelineRun& run = pipelineRun();
  if (!liveAt(run, ORNPipelineNow())) return;
  // An unexpected host object ends the examination; the state stays as it was.
  ORNGuardedHostCall(
      [&] {
        orn::runtime::Object* source = readGuardedObject(controller, "contentSource");
        orn::runtime::Object* delegate = readGuardedObject(source, "sampleBufferPlaybackDelegate");
        if (delegate == nullptr) delegate = readGuardedObject(controller, "delegate");
        const std::string delegateClass = delegate != nullptr ? std::string(orn::runtime::className(delegate)) : std::string();
        const bool isManager = delegateClass == kManagerClass;

        orn::runtime::Object* layer = readGuardedObject(source, "sampleBufferDisplayLayer");
        // A layer that stops belonging to the manager loses its tag, so its frames stop counting.
        if (layer != nullptr) setLayerGeneration(layer, isManager ? run.generation.load(std::memory_order_acquire) : 0);
        ORNObserveSleepSnapshot(layer, "preventsDisplaySleepDuringVideoPlayback");
        orn::runtime::Object* playerLayer = readGuardedObject(source, "playerLayer");
        if (playerLayer == nullptr) playerLayer = readGuardedObject(controller, "playerLayer");
        ORNObserveSleepSnapshot(readGuardedObject(playerLayer, "player"), "preventsDisplaySleepDuringVideoPlayback");

        if (!isManager || !(ORNPipelineNow() < run.detailDeadline.load(std::memory_order_acquire))) return;
        recordManagerMetadata(*delegate->isa(), delegateClass);
      },
      [] {});
}
