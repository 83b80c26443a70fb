// The runtime evidence lifecycle. The warning-view class is not hooked and no scan runs yet, so
// the diagnostics describe a scanner that never ran, with the limits it will work under.

#include <nlohmann/json.hpp>

#include <cstdint>

#include "evidence/runtime_evidence.h"

namespace {

constexpr int kWarningPollSeconds = 1;
constexpr int kMaximumViews = 8;
constexpr int kMaximumNodesPerView = 64;
constexpr int kSoftScanBudgetMilliseconds = 4;
constexpr double kLayoutSampleMinimumIntervalSeconds = 0.25;

}  // namespace

void ORNRuntimeEvidenceInstall() {}

void ORNRuntimeEvidenceBegin() {}

void ORNRuntimeEvidenceEnd() {}

nlohmann::ordered_json ORNRuntimeEvidenceDiagnostics() {
  return nlohmann::ordered_json{
      {"warningClassHooked", false},
      {"retainedWarningViews", std::uint64_t{0}},
      {"uiScans", std::uint64_t{0}},
      {"uiNodesRead", std::uint64_t{0}},
      {"gpsDelegateClasses", nlohmann::ordered_json::array()},
      {"warningPollSeconds", kWarningPollSeconds},
      {"maximumViews", kMaximumViews},
      {"maximumNodesPerView", kMaximumNodesPerView},
      {"softScanBudgetMilliseconds", kSoftScanBudgetMilliseconds},
      {"layoutSampleMinimumIntervalSeconds", kLayoutSampleMinimumIntervalSeconds},
      {"gpsStartedByProbe", false},
      {"flagsChangedByProbe", false},
      {"imageBytesRead", false},
      {"assetNamesTagged", std::uint64_t{0}},
  };
}
