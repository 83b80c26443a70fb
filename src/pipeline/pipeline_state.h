#pragma once
// The pipeline tracker's process-wide state, shared by its run, frame, channel and snapshot files:
// the run's window and counters, atomics that observers on the host's hot paths read without the
// lock, so that an observer outside a live run returns after one atomic load; and the collections
// and plain counters, guarded by the pipeline lock.

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

#include "common/never_destroyed.h"
#include "pipeline/boundary_traffic.h"
#include "pipeline/record_map.h"
#include "platform/dispatch/clock.h"
#include "platform/runtime/object.h"

namespace orn::pipeline {

inline constexpr double kDetailSeconds = 120.0;
// The channel catalogue's bounds, which the snapshot also reports.
inline constexpr std::size_t kMaximumChannels = 256;
inline constexpr std::size_t kMaximumBoundaries = 512;
inline constexpr std::uint32_t kMaximumFrameSamples = 12;
inline constexpr double kMinimumSampleIntervalSeconds = 2.0;

// Read without the lock; written under it.
struct PipelineRun {
  std::atomic<bool> active{false};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<double> startTime{0};
  std::atomic<double> deadline{0};
  std::atomic<double> detailDeadline{0};
  std::atomic<std::uint64_t> framesEnqueued{0};
  std::atomic<double> lastFrameTime{0};  // 0: no frame counted yet
};

// The layers whose generation tags were set last, remembered by address while they live, so that
// the frame path finds a tag without an association lookup (layer_tag.cpp).
struct RememberedTag {
  const runtime::Object* layer = nullptr;
  runtime::WeakId alive;
  std::uint64_t generation = 0;
};

// Under the pipeline lock.
struct PipelineState {
  // Made out of line (pipeline_run.cpp), so that pipelineState() is small enough to be inlined
  // into the frame path.
  PipelineState();

  std::array<RememberedTag, 4> rememberedTags;
  std::size_t nextRememberedTag = 0;
  std::uint32_t stackSampleCount = 0;
  double nextStackTime = 0;
  nlohmann::ordered_json frameSamples = nlohmann::ordered_json::array();
  nlohmann::ordered_json managerMetadata = nlohmann::ordered_json::object();
  nlohmann::ordered_json warningBreadcrumbs = nlohmann::ordered_json::array();
  RecordMap channelCatalog;  // kept across runs
  BoundaryTraffic traffic;
  std::uint64_t boundaryCalls = 0;
  std::uint64_t entriesDropped = 0;
};

// Defined here so that the frame path reaches them without a call. All live for the process: the
// host's render threads may still enqueue frames while it exits. The run is constant-initialised
// and private to the probe's image, so that its flag is read with one load: no first-use test, no
// indirection through the image's address table.
[[gnu::visibility("hidden")]] inline PipelineRun& pipelineRun() {
  static constinit PipelineRun run;
  return run;
}

[[gnu::visibility("hidden")]] inline PipelineState& pipelineState() {
  static NeverDestroyed<PipelineState> state;
  return *state;
}

// The pipeline lock: re-entrant, taken around the collections and the run start. Taken before the
// messenger lock whenever both are held.
[[gnu::visibility("hidden")]] inline std::recursive_mutex& pipelineLock() {
  static NeverDestroyed<std::recursive_mutex> lock;
  return *lock;
}

// The pipeline clock (ORNPipelineNow), inline for the frame path.
inline double pipelineNow() noexcept {
  return dispatch::continuousSecondsOr(std::numeric_limits<double>::infinity());
}

// The live test at `now`: a run is active and `now` is before its deadline.
inline bool liveAt(const PipelineRun& run, double now) noexcept {
  return run.active.load(std::memory_order_acquire) && now < run.deadline.load(std::memory_order_acquire);
}

// The layer generation tag (layer_tag.cpp): the run in which the layer was found to belong to the
// floating-view manager; 0 when untagged. Read with the pipeline lock held; set takes the lock
// itself. Private to the probe's image, and a remembered layer's tag is read inline, for the frame
// path.
[[gnu::visibility("hidden")]] std::uint64_t readLayerGeneration(runtime::Object* layer);  // and remembers it
[[gnu::visibility("hidden")]] void setLayerGeneration(runtime::Object* layer, std::uint64_t generation);  // 0 removes the tag

[[gnu::visibility("hidden")]] inline std::uint64_t layerGeneration(runtime::Object* layer) {
  for (const RememberedTag& entry : pipelineState().rememberedTags) {
    if (entry.layer == layer && !entry.alive.expired()) return entry.generation;
  }
  return readLayerGeneration(layer);
}

}  // namespace orn::pipeline
