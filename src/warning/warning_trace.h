#pragma once
// The warning trace: what the host tells its screens and its car display about warnings (speed
// limits, cameras, traffic and road signs), admitted at bounded rates while its scope is open,
// sanitised so that no coordinate, image byte or private key is kept, and reported.

#include <nlohmann/json_fwd.hpp>

// The report's "warningTrace" section: the stored events of the current epoch, per-channel
// sampling, warning kinds, every counter, the limits in force and what the trace does not claim.
// Callable from any thread, at any time.
nlohmann::ordered_json ORNWarningTraceSnapshot();

// Five counters of the trace, for the pipeline counters of every health sample.
nlohmann::ordered_json ORNWarningTraceCounters();
