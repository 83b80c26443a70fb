#pragma once
// The runtime evidence of one measurement on the main thread: the warning views of the host found
// when they lay out and by a one-second poll, read within a strict time budget, and the
// diagnostics record of that work.

#include <nlohmann/json_fwd.hpp>

// Installs the layout observation of the host's warning-view class. Safe to call repeatedly; does
// nothing off the main thread.
void ORNRuntimeEvidenceInstall();

// Begins the measurement's scanning, after the evidence store has started. Main thread.
void ORNRuntimeEvidenceBegin();

// Ends the scanning; the counters stay for the diagnostics. Main thread.
void ORNRuntimeEvidenceEnd();

// The report's "passiveRuntime" section.
nlohmann::ordered_json ORNRuntimeEvidenceDiagnostics();
