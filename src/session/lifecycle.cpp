// Starting and stopping a measurement, and the timer and deferred tasks that drive it.

#include <cmath>
#include <limits>

#include "evidence/runtime_evidence.h"
#include "lock/lock_probe.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/uuid/uuid.h"
#include "session/session_clock.h"
#include "session/session_internal.h"
#include "upload/report_upload.h"

using nlohmann::ordered_json;
using namespace orn::session;

namespace {

// Slack passed with the repeating timer: the narrow value for detailed sampling, the wide one for
// other intervals.
constexpr double kDetailTolerance = 1.0;
constexpr double kSparseTolerance = 5.0;

}  // namespace

void ORNProbe::start() { startForDuration(kDefaultDuration); }

void ORNProbe::startForDuration(double duration) {
  // A new start would replace the lists and session, so it is refused while a measurement runs,
  // its report is being encoded, or the upload is pending or busy.
  if (running_ || saving_) return;
  ORNReportUpload& upload = ORNReportUpload::shared();
  if (upload.pending() || upload.busy()) return;

  // Deferred blocks compare this number with the one they captured, so a block queued in run 3
  // does nothing once run 4 has begun.
  ++run_;
  session_ = orn::uuid::Uuid::random().upper();
  started_ = sessionNow();
  wallStarted_ = orn::dispatch::wallSeconds();
  // Returns before running_ is set and before any helper starts, so there is nothing to stop after
  // a bad clock reading.
  if (started_ < 0 || !std::isfinite(started_)) {
    message("Không đọc được đồng hồ đo. Thử mở lại Halvora.");
    return;
  }
  duration_ = validatedDuration(duration);

  previousCadence_ = kDetailSampleSeconds;
  // NaN can't be mistaken for a real CPU reading, as 0 could.
  previousCPU_ = std::numeric_limits<double>::quiet_NaN();
  previousTime_ = started_;
  previousPhase_ = -1;
  previousPhaseRevision_ = 0;
  previousLockRevision_ = 0;
  phaseRevision_ = 0;
  previousProtectedData_.reset();
  gapSampleAt_ = -1.0;
  treeCount_ = 0;
  phaseKey_.reset();

  lists_->events = ordered_json::array();
  lists_->samples = ordered_json::array();
  lists_->trees = ordered_json::array();
  buildInventory();

  window_.start_ = started_;
  window_.next_ = started_;
  window_.duration_ = validatedDuration(duration_);
  window_.active_ = started_ >= 0 && std::isfinite(started_);
  running_ = true;

  ORNStartPipelineForDuration(*session_, duration_);
  ORNRuntimeEvidenceBegin();
  // The weak pointer keeps this callback from extending the probe's life.
  ORNLockStart([weak = weakProbe(*this)](std::string_view name, const ordered_json& details) {
    if (auto probe = weak.lock()) probe->lockSignal(name, details);
  });
  const ordered_json details = {{"lockSignals", ORNLockSnapshot()},
                                {"protectedDataAvailable", protectedDataAvailable()},
                                {"durationSeconds", duration_}};
  event("start", details);

  // Takes the first sample now instead of waiting for the timer.
  sample();
  scheduleTimer(kDetailSampleSeconds);
  scheduleDeferredTasks();
  ensureButton();
}

void ORNProbe::scheduleDeferredTasks() {
  const std::uint64_t run = run_;
  // Ends the detailed phase. Inside the window, the sparse timer replaces the detailed one and a
  // sample marks the change; if the block ran too late or the clock failed, the measurement stops
  // instead.
  orn::dispatch::mainAfter(kDetailCaptureSeconds, [weak = weakProbe(*this), run] {
    auto probe = weak.lock();
    // The run check matters after a quick stop and restart: running_ is true again, yet this block
    // belongs to the earlier measurement and would make the new one sparse too soon.
    if (!probe || !probe->running_ || probe->run_ != run) return;
    if (probe->window_.holds(sessionNow())) {
      probe->event("detail-capture-ended", {{"healthIntervalSeconds", kSparseSampleSeconds}, {"warningCaptureContinues", true}});
      probe->scheduleTimer(kSparseSampleSeconds);
      probe->sample();
    } else {
      probe->stop("deadline-or-clock-ended");
    }
  });
  // The delay is the duration in whole nanoseconds, as the phone's dispatch time takes it.
  const double deadlineDelay = std::trunc(duration_ * 1e9) / 1e9;
  // Does nothing if this run has already been stopped, for example by the block above.
  orn::dispatch::mainAfter(deadlineDelay, [weak = weakProbe(*this), run] {
    auto probe = weak.lock();
    if (!probe || !probe->running_ || probe->run_ != run) return;
    probe->stop("capture-deadline");
  });
}

void ORNProbe::scheduleTimer(double interval) {
  // Without this, the old timer could go on sampling beside its replacement.
  if (timer_) timer_->invalidate();
  const double tolerance = interval == kDetailSampleSeconds ? kDetailTolerance : kSparseTolerance;
  timer_ = orn::dispatch::scheduleRepeatingTimer(interval, tolerance, [weak = weakProbe(*this)] {
    if (auto probe = weak.lock()) probe->sample();
  });
}

void ORNProbe::stop(std::string_view reason) {
  // Several paths can ask for a stop; the first one wins, so each measurement builds one report.
  if (!running_) return;
  const ordered_json details = {{"reason", reason}};
  // Recorded while the measurement still counts as running, with allowExpired set because a
  // deadline stop can come after the window has closed.
  recordEvent("stop", &details, true);
  running_ = false;
  window_.active_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  ORNStopPipeline();
  ORNLockStop();
  ORNRuntimeEvidenceEnd();
  // Comes last so that the report's snapshots are taken after the helpers have been told to stop.
  buildReport(reason);
}
