// Start and stop of a pipeline run, the pipeline clock and the state record they share.

#include <cmath>
#include <limits>

#include "evidence/evidence.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_state.h"
#include "platform/dispatch/clock.h"
#include "warning/warning_trace.h"

using namespace orn::pipeline;

namespace {

constexpr double kDefaultSeconds = 1800.0;

// A measurement's length as the menu offers it; anything else runs for the default.
double normalisedDuration(double duration) noexcept {
  for (double offered : {120.0, 900.0, 1800.0, 3600.0}) {
    // The match is exact: 900 stays 900, while 901, a negative value or NaN falls through to 1800.
    if (duration == offered) return duration;
  }
  return kDefaultSeconds;
}

}  // namespace

orn::pipeline::PipelineState::PipelineState() = default;

double ORNPipelineNow() noexcept {
  return pipelineNow();
}

void ORNStartPipeline(std::string_view scope) { ORNStartPipelineForDuration(scope, 120.0); }

void ORNStartPipelineForDuration(std::string_view scope, double duration) {
  PipelineState& state = pipelineState();
  PipelineRun& run = pipelineRun();
  {
    std::lock_guard lock(pipelineLock());
    // The first run gets generation 1, which leaves 0 free to mean "no live run" and "untagged
    // layer". Tags set in an earlier run keep their older number.
    run.generation.fetch_add(1, std::memory_order_acq_rel);
    state.frameSamples = nlohmann::ordered_json::array();
    state.warningBreadcrumbs = nlohmann::ordered_json::array();
    state.managerMetadata = nlohmann::ordered_json::object();
    state.traffic.clear();
    state.entriesDropped = 0;
    state.boundaryCalls = 0;
    run.framesEnqueued.store(0, std::memory_order_relaxed);
    run.lastFrameTime.store(0, std::memory_order_relaxed);
    state.nextStackTime = 0;
    state.stackSampleCount = 0;
    // With an unusable timebase this is infinity, and so is the deadline; infinity is not less
    // than infinity, so liveAt stays false.
    const double start = ORNPipelineNow();
    run.startTime.store(start, std::memory_order_relaxed);
    // A start at 50 with a duration of 900 gives a deadline of 950 and a detail deadline of 170;
    // with 120 the two coincide.
    run.deadline.store(start + normalisedDuration(duration), std::memory_order_relaxed);
    run.detailDeadline.store(start + kDetailSeconds, std::memory_order_relaxed);
    // Stored last with release order, so a reader whose acquire load sees this store also sees the
    // window and the cleared counters above.
    run.active.store(true, std::memory_order_release);
  }
  ORNWarningTraceSetScopeForDuration(true, scope, duration);
  ORNEvidenceStart(duration);
}

// Reaching the deadline makes liveAt false but leaves the active flag set; only this call clears
// it, and wireObservationOpen() tests that flag alone.
void ORNStopPipeline() {
  pipelineRun().active.store(false, std::memory_order_release);
  ORNWarningTraceSetScope(false, "");
  ORNEvidenceStop();
}

std::uint64_t ORNCurrentPipelineGeneration() noexcept {
  const PipelineRun& run = pipelineRun();
  return liveAt(run, ORNPipelineNow()) ? run.generation.load(std::memory_order_acquire) : 0;
}
