// The pipeline's read-outs. Both carry the limits in force and say what the figures do not
// measure, so that a frame count is never read as a display rate. No run has been recorded yet,
// so they describe a tracker that was never started.

#include <nlohmann/json.hpp>

#include <cstdint>

#include "messenger/messenger.h"
#include "pipeline/pipeline.h"
#include "platform/runtime/class.h"
#include "warning/warning_trace.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaximumFrameStacks = 12;
constexpr int kMinimumStackIntervalSeconds = 2;
constexpr double kFrameDetailSeconds = 120.0;
constexpr int kMaximumChannels = 256;
constexpr int kMaximumBoundaries = 512;

constexpr const char* kInterpretation =
    "Frame enqueue count is not display FPS. Capture only layers associated with Runner.PiPFloatingManager.";
constexpr const char* kCoverageNote =
    "Boundary calls are not unique messages; class availability alone does not prove a hook or channel was used.";

bool classAvailable(const char* name) { return orn::runtime::lookUpClass(name) != nullptr; }

Json channelCoverage() {
  return Json{
      {"basicClassAvailable", classAvailable("FlutterBasicMessageChannel")},
      {"methodClassAvailable", classAvailable("FlutterMethodChannel")},
      {"catalog", Json::object()},
      {"traffic", Json::object()},
      {"boundaryCalls", std::uint64_t{0}},
      {"entriesDropped", std::uint64_t{0}},
      {"maximumChannels", kMaximumChannels},
      {"maximumBoundaries", kMaximumBoundaries},
      {"messengerHooks", ORNMessengerCoverage()},
      {"note", kCoverageNote},
  };
}

}  // namespace

Json ORNPipelineSnapshot() {
  return Json{
      {"schema", 1},
      {"active", false},
      {"framesEnqueued", std::uint64_t{0}},
      {"frameSamples", Json::array()},
      {"managerMetadata", Json::object()},
      {"warningBreadcrumbs", Json::array()},
      {"channelCoverage", channelCoverage()},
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

Json ORNPipelineCounters() {
  return Json{
      {"framesEnqueued", std::uint64_t{0}},
      {"lastFrameAgeSeconds", nullptr},
      {"warningTrace", ORNWarningTraceCounters()},
      {"renderedFPSMeasured", false},
      {"frameCounterActive", false},
      {"frameDetailActive", false},
  };
}
