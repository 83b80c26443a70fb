// The pipeline's read-outs. Both carry the limits in force and say what the figures do not
// measure, so that a frame count is never read as a display rate.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>

#include "messenger/messenger.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_state.h"
#include "platform/runtime/class.h"
#include "warning/warning_trace.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace orn::pipeline;

// These three repeat, for the report, kMaximumFrameSamples, kMinimumSampleIntervalSeconds and
// kDetailSeconds from pipeline_state.h. Nothing ties the two sets together, so a change to one
// needs the same change in the other.
constexpr int kMaximumFrameStacks = 12;
constexpr int kMinimumStackIntervalSeconds = 2;
constexpr double kFrameDetailSeconds = 120.0;

constexpr const char* kInterpretation =
    "Frame enqueue count is not display FPS. Capture only layers associated with Runner.PiPFloatingManager.";
constexpr const char* kCoverageNote =
    "Boundary calls are not unique messages; class availability alone does not prove a hook or channel was used.";

// Looked up afresh for each snapshot, so a class registered later shows up in the next one.
bool classAvailable(const char* name) { return orn::runtime::lookUpClass(name) != nullptr; }

// Called with the pipeline lock held; takes the messenger lock inside it.
Json channelCoverage(const PipelineState& state) {
  return Json{
      {"basicClassAvailable", classAvailable("FlutterBasicMessageChannel")},
      {"methodClassAvailable", classAvailable("FlutterMethodChannel")},
      {"catalog", state.channelCatalog.toJson()},
      {"traffic", state.traffic.toJson()},
      {"boundaryCalls", state.boundaryCalls},
      {"entriesDropped", state.entriesDropped},
      {"maximumChannels", kMaximumChannels},
      {"maximumBoundaries", kMaximumBoundaries},
      {"messengerHooks", ORNMessengerCoverage()},
      {"note", kCoverageNote},
  };
}

}  // namespace

// The lock is held until the whole result is built, so the collections and plain counters belong
// to one moment. They are copied, and the caller may keep the result after a new run clears the
// state.
Json ORNPipelineSnapshot() {
  const PipelineState& state = pipelineState();
  const PipelineRun& run = pipelineRun();
  std::lock_guard lock(pipelineLock());
  // A braced list of pairs that each begin with a string becomes a JSON object, in the order
  // written here. "active" is the live test, so it turns false at the deadline even if nobody has
  // stopped the run.
  return Json{
      {"schema", 1},
      {"active", liveAt(run, ORNPipelineNow())},
      {"framesEnqueued", run.framesEnqueued.load(std::memory_order_acquire)},
      {"frameSamples", state.frameSamples},
      {"managerMetadata", state.managerMetadata},
      {"warningBreadcrumbs", state.warningBreadcrumbs},
      {"channelCoverage", channelCoverage(state)},
      {"renderedFPSMeasured", false},
      {"pixelBytesRead", false},
      {"arbitraryIvarValuesRead", false},
      {"maximumFrameStacks", kMaximumFrameStacks},
      {"minimumStackIntervalSeconds", kMinimumStackIntervalSeconds},
      {"frameDetailSeconds", kFrameDetailSeconds},
      {"countsContinueUntilStop", true},
      {"interpretation", kInterpretation},
  };
}

// Reads the run's atomics one by one, so the figures may straddle a frame being counted.
Json ORNPipelineCounters() {
  const PipelineRun& run = pipelineRun();
  const double now = ORNPipelineNow();
  const double lastFrame = run.lastFrameTime.load(std::memory_order_acquire);
  const std::uint64_t frames = run.framesEnqueued.load(std::memory_order_acquire);
  Json lastFrameAge = nullptr;
  // The age stays null before the first frame, when the stored time is 0. A frame counted after
  // `now` was taken can carry a later time, and the second test then gives null instead of a
  // negative age. With now at 100 and the last frame at 97.5 the age is 2.5.
  if (lastFrame > 0 && now >= lastFrame) lastFrameAge = now - lastFrame;
  // Both flags below use the same `now`. For a 900-second run started at 50, a sample at 200 shows
  // the counter active and the detail inactive, since the detail window closed at 170.
  const bool live = liveAt(run, now);
  return Json{
      {"framesEnqueued", frames},
      {"lastFrameAgeSeconds", std::move(lastFrameAge)},
      {"warningTrace", ORNWarningTraceCounters()},
      {"renderedFPSMeasured", false},
      {"frameCounterActive", live},
      {"frameDetailActive", live && now < run.detailDeadline.load(std::memory_order_acquire)},
  };
}
