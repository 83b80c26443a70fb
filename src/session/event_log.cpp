// The event log and its three sources in the probe itself: observation gaps, lock and display
// signals, and application-state notifications.

#include <cmath>

#include "session/session_clock.h"
#include "session/session_internal.h"

using nlohmann::ordered_json;
using namespace orn::session;

// Nothing is logged unless the probe is running. With allowExpired an event outside the window is
// still kept, marked by observedAfterDeadline.
void ORNProbe::recordEvent(std::string_view event, const ordered_json* details, bool allowExpired) {
  if (!running_) return;
  const bool inWindow = window_.holds(sessionNow());
  if (!inWindow && !allowExpired) return;
  ordered_json& events = lists_->events;
  // A full log drops its oldest event, so the latest ones survive.
  if (events.size() >= kMaximumEvents) events.erase(events.begin());
  ordered_json record = ordered_json::object();
  record["elapsed"] = sessionNow() - started_;
  record["event"] = event;
  // Missing details, or details that are not an object, become an empty object, so the field
  // always has the same shape.
  record["details"] = details && details->is_object() ? *details : ordered_json::object();
  record["observedAfterDeadline"] = !inWindow;
  events.push_back(std::move(record));
}

void ORNProbe::event(std::string_view event, const ordered_json& details) { recordEvent(event, &details, false); }

void ORNProbe::logObservationGap() {
  const double now = sessionNow();
  const double previous = previousTime_;
  const double gap = now - previous;
  // One gap is reported once: until a new sample moves previousTime_, further signals find the
  // same value here and return.
  if (gapSampleAt_ == previous) return;
  if (!std::isfinite(gap) || gap <= previousCadence_ + kGapAllowanceSeconds) return;
  gapSampleAt_ = previous;
  const ordered_json details = {{"secondsSinceLastSample", gap},
                                {"cause", "unknown-suspension-or-main-thread-delay"},
                                {"appState", applicationState()}};
  recordEvent("observation-gap", &details, true);
}

void ORNProbe::lockSignal(std::string_view name, const ordered_json& details) {
  if (!running_) return;
  ++phaseRevision_;
  // The gap goes in before the notification that revealed it, and the stop comes last because
  // recordEvent ignores events once the probe is not running.
  logObservationGap();
  const ordered_json record = {{"name", name}, {"signal", details}, {"protectedDataAvailable", protectedDataAvailable()}};
  recordEvent("lock-display-notification", &record, true);
  if (!window_.holds(sessionNow())) stop("deadline-after-lock-notification");
}

void ORNProbe::stateChanged(std::string_view notificationName) {
  if (running_) {
    // A change of key window is logged but does not count as a new phase.
    if (notificationName != "UIWindowDidBecomeKeyNotification") ++phaseRevision_;
    logObservationGap();
  }
  const ordered_json details = {{"appState", applicationState()}, {"protectedDataAvailable", protectedDataAvailable()}};
  recordEvent(notificationName, &details, true);
  if (running_ && !window_.holds(sessionNow())) stop("deadline-after-suspension");
  // Runs without a measurement too, so the button follows the host to its current window.
  ensureButton();
}
