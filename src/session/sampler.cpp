// The health sampler: one sample of the host process at each due moment of a measurement.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "evidence/evidence.h"
#include "lock/lock_probe.h"
#include "model/guarded_getters.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/process.h"
#include "platform/runtime/runtime.h"
#include "session/session_clock.h"
#include "session/session_internal.h"
#include "session/view_tree.h"

using nlohmann::ordered_json;
using namespace orn::session;

namespace {

// CPU seconds are worked in double, so a large tick count cannot overflow an integer product: 24
// 000 000 ticks on a 125/3 timebase are 1e9 ns, or 1.0 s. A value that cannot be read stays JSON
// null, which keeps it apart from a real 0.
ordered_json readResources() {
  ordered_json cpuSeconds = nullptr;
  const orn::dispatch::Timebase base = orn::dispatch::timebase();
  if (auto ticks = orn::kernel::processCpuTicks(); ticks && base.denominator != 0) {
    cpuSeconds = static_cast<double>(*ticks) * base.numerator / base.denominator / 1e9;
  }
  ordered_json footprint = nullptr;
  if (auto info = orn::kernel::taskVmInfo(); info && info->holdsFootprint()) {
    footprint = info->physicalFootprintBytes;
  }
  return {{"cpuSeconds", std::move(cpuSeconds)}, {"footprintBytes", std::move(footprint)}};
}

// The view of the root view controller of the host window, unless it is not loaded yet (the probe
// never loads a view). Every read is guarded: the window and its controller are the host's.
orn::runtime::Object* loadedRootView(orn::runtime::Object* window) {
  orn::runtime::Object* root = readGuardedObject(window, "rootViewController");
  // An isViewLoaded that gives no answer counts as not loaded.
  if (!readGuardedBool(root, "isViewLoaded").value_or(false)) return nullptr;
  return readGuardedObject(root, "view");
}

}  // namespace

// The checks share one clock reading and their order matters: the gap is logged before an ended
// window can stop the session, and that stop does not wait for a due sample.
void ORNProbe::sample() {
  if (!running_) return;
  const double now = sessionNow();
  logObservationGap();
  if (!window_.holds(now)) {
    stop("deadline-or-clock-ended");
    return;
  }
  // Saved before due() runs: a value taken after it might already be the following moment, and the
  // restore below would then skip this one.
  const double nextBefore = window_.next_;
  if (!window_.due(now)) return;
  // With 160 samples held nothing more is taken, but calls still reach the gap log and the window
  // check above.
  if (lists_->samples.size() >= kMaximumSamples) return;
  // Everything is read before anything is kept: a read that throws leaves the sampler as it was,
  // due again at its next firing.
  try {
    takeSample(now);
  } catch (...) {
    window_.next_ = nextBefore;
    throw;
  }
}

void ORNProbe::takeSample(double now) {
  const bool detailCapture = window_.holds(now) && now < window_.start_ + kDetailCaptureSeconds;
  ordered_json controllers = controllersWithViews(false);
  ORNObserveSleepSnapshot(hostSharedApplication(), "isIdleTimerDisabled");

  // One controller that answers true settles the question, whatever the others did. A false counts
  // only when there is at least one controller and each gave a boolean: false plus no answer is
  // unobserved, true plus no answer is active.
  bool pipActive = false;
  bool everyReadSucceeded = !controllers.empty();
  for (const auto& record : controllers) {
    const auto active = record.find("active");
    if (active != record.end() && active->is_boolean()) {
      pipActive = pipActive || active->get<bool>();
    } else {
      everyReadSucceeded = false;
    }
  }
  const bool pipObserved = pipActive || everyReadSucceeded;

  const long long appState = applicationState();
  // Packs both facts into one number to compare between samples: background (2) with an active
  // controller gives 2 * 2 + 1 = 5, without one 4. Unobserved is -1, which the comparable test
  // below refuses.
  const std::int32_t phase = pipObserved ? static_cast<std::int32_t>(appState * 2 + (pipActive ? 1 : 0)) : -1;
  char phaseKey[64];
  std::snprintf(phaseKey, sizeof phaseKey, "%lld/%d/%d", appState, pipActive ? 1 : 0, pipObserved ? 1 : 0);

  std::optional<ordered_json> tree;
  // The key of the last kept tree is compared, so samples within one phase do not walk the views
  // again.
  if (detailCapture && phaseKey_ != phaseKey && treeCount_ <= kMaximumViewSnapshots - 1) {
    tree = ordered_json{{"elapsed", now - started_},
                        {"controllers", controllersWithViews(true)},
                        {"phoneTree", summarizeViewTree(loadedRootView(phoneWindow()))}};
  }

  ordered_json lockSignals = ORNLockSnapshot();
  const bool protectedData = protectedDataAvailable();
  const auto revisionEntry = lockSignals.find("revision");
  const std::uint64_t revision =
      revisionEntry != lockSignals.end() && revisionEntry->is_number_unsigned() ? revisionEntry->get<std::uint64_t>() : 0;
  // An empty previousProtectedData_ has nothing to differ from, so then the revision alone
  // decides. The raised count stays in a local until the record is complete.
  const bool lockPhaseChanged =
      revision != previousLockRevision_ || (previousProtectedData_ && *previousProtectedData_ != protectedData);
  const std::uint64_t phaseRevision = phaseRevision_ + (lockPhaseChanged ? 1 : 0);

  ordered_json resources = readResources();
  const double cpu = resources["cpuSeconds"].is_number() ? resources["cpuSeconds"].get<double>()
                                                          : std::numeric_limits<double>::quiet_NaN();
  const double interval = now - previousTime_;
  // The percentage is of one core: 7.5 CPU seconds over 5 s give 150. It stays null when a reading
  // is missing or either counter did not move forward as it must.
  ordered_json cpuPercent = nullptr;
  if (std::isfinite(cpu) && std::isfinite(previousCPU_) && cpu >= previousCPU_ && previousCPU_ >= 0 &&
      std::isfinite(previousTime_) && now > previousTime_) {
    cpuPercent = (cpu - previousCPU_) * 100.0 / interval;
  }
  // The upper limit uses the cadence recorded when the interval began: with 15 s, an interval of
  // 16.4 s passes and one of 17.5 s does not. A not-a-number interval fails these comparisons.
  const bool comparable = interval >= 1.0 && std::isfinite(interval) && previousPhase_ == phase && previousPhase_ >= 0 &&
                          interval <= previousCadence_ + kGapAllowanceSeconds && phaseRevision == previousPhaseRevision_;
  const double cadence = window_.cadence(now);

  ordered_json record = {{"elapsed", now - started_},
                             {"appState", appState},
                             {"pipObserved", pipObserved},
                             {"pipActive", pipActive},
                             {"thermalState", static_cast<int>(orn::kernel::thermalState())},
                             {"resources", std::move(resources)},
                             {"lockSignals", std::move(lockSignals)},
                             {"protectedDataAvailable", protectedData},
                             {"pipelineCounters", ORNPipelineCounters()},
                             {"timelineContext", ORNEvidenceContext()},
                             {"cpuPercent", std::move(cpuPercent)},
                             {"interval", interval},
                             {"comparableInterval", comparable},
                             {"controllers", std::move(controllers)},
                             {"detailCapture", detailCapture},
                             {"healthIntervalSeconds", cadence}};

  if (tree) {
    ++treeCount_;
    phaseKey_ = phaseKey;
    lists_->trees.push_back(std::move(*tree));
  }
  lists_->samples.push_back(std::move(record));
  phaseRevision_ = phaseRevision;
  previousLockRevision_ = revision;
  previousProtectedData_ = protectedData;
  // Stored even when it is not a number: the next percentage is then null instead of covering two
  // intervals.
  previousCPU_ = cpu;
  previousTime_ = now;
  previousPhase_ = phase;
  previousPhaseRevision_ = phaseRevision;
  previousCadence_ = cadence;
}
