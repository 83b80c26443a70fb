#pragma once
// The pipeline tracker's one process-wide state record, shared by its run, frame, channel and
// snapshot files. The collections and plain counters are guarded by the pipeline lock; the fields
// that observers read on the host's hot paths are atomics, so an observer outside a live run
// returns after one atomic load.

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

#include "common/never_destroyed.h"
#include "pipeline/record_map.h"
#include "platform/dispatch/clock.h"
#include "platform/runtime/object.h"

namespace orn::pipeline {

inline constexpr double kDetailSeconds = 120.0;
inline constexpr std::uint32_t kMaximumFrameSamples = 12;
inline constexpr double kMinimumSampleIntervalSeconds = 2.0;

struct PipelineState {
  // Read without the lock.
  std::atomic<bool> active{false};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<double> startTime{0};
  std::atomic<double> deadline{0};
  std::atomic<double> detailDeadline{0};
  std::atomic<std::uint64_t> framesEnqueued{0};  // written under the lock only
  std::atomic<double> lastFrameTime{0};  // 0: no frame counted yet

  // Under the pipeline lock.
  std::uint32_t stackSampleCount = 0;
  double nextStackTime = 0;
  nlohmann::ordered_json frameSamples = nlohmann::ordered_json::array();
  nlohmann::ordered_json managerMetadata = nlohmann::ordered_json::object();
  nlohmann::ordered_json warningBreadcrumbs = nlohmann::ordered_json::array();
  RecordMap channelCatalog;  // kept across runs
  RecordMap traffic;
  std::uint64_t boundaryCalls = 0;
  std::uint64_t entriesDropped = 0;
};

// Defined here so that the frame path reaches them without a call. Both live for the process:
// the host's render threads may still enqueue frames while it exits.
inline PipelineState& pipelineState() {
  static NeverDestroyed<PipelineState> state;
  return *state;
}

// The pipeline lock: re-entrant, taken around the collections and the run start. Taken before the
// messenger lock whenever both are held.
inline std::recursive_mutex& pipelineLock() {
  static NeverDestroyed<std::recursive_mutex> lock;
  return *lock;
}

// The pipeline clock (ORNPipelineNow), inline for the frame path.
inline double pipelineNow() noexcept {
  return dispatch::continuousSeconds().value_or(std::numeric_limits<double>::infinity());
}

// The live test at `now`: a run is active and `now` is before its deadline.
inline bool liveAt(const PipelineState& state, double now) noexcept {
  return state.active.load(std::memory_order_acquire) && now < state.deadline.load(std::memory_order_acquire);
}

// The layer generation tag: the run in which the layer was found to belong to the floating-view
// manager; 0 when untagged. Read with the pipeline lock held; set takes the lock itself.
std::uint64_t layerGeneration(runtime::Object* layer);
void setLayerGeneration(runtime::Object* layer, std::uint64_t generation);  // 0 removes the tag

}  // namespace orn::pipeline
