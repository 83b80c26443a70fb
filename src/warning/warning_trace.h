#pragma once
// The warning trace: what the host tells its screens and its car display about warnings (speed
// limits, cameras, traffic and road signs), admitted at bounded rates while its scope is open,
// sanitised so that no coordinate, image byte or private key is kept, and reported.

#include <nlohmann/json_fwd.hpp>

#include <string_view>

#include "platform/runtime/object.h"

// Opens (`active` true) or closes the scope of the trace. Opening with an epoch other than the
// current one begins a new epoch: everything collected is emptied and the scope closes by itself
// `duration` seconds later (120, 900, 1800 or 3600; any other value gives 1800). Opening again with
// the same epoch, or closing, keeps what was collected.
void ORNWarningTraceSetScopeForDuration(bool active, std::string_view epoch, double duration);
// The same with a duration of 120 seconds.
void ORNWarningTraceSetScope(bool active, std::string_view epoch);
// The scope is open and its deadline has not passed. Takes no lock.
bool ORNWarningTraceActive() noexcept;

// One payload seen on `channel` (the method name, or a basic channel's direction, in `method`):
// admitted at bounded rates while the scope is open, sanitised and stored.
void ORNWarningTracePayload(std::string_view channel, std::string_view method, orn::runtime::Object* payload);

// A host warning view was given `value` (null for none); `trigger` names what set it. At most one
// setter per second is kept while the scope is open, with the view's class, the trigger and the
// value's length (a text) or class (another object), never the value itself.
void ORNWarningTraceSetter(orn::runtime::Object* view, std::string_view trigger, orn::runtime::Object* value);

// The report's "warningTrace" section: the stored events of the current epoch, per-channel
// sampling, warning kinds, every counter, the limits in force and what the trace does not claim.
// Callable from any thread, at any time.
nlohmann::ordered_json ORNWarningTraceSnapshot();

// Five counters of the trace, for the pipeline counters of every health sample.
nlohmann::ordered_json ORNWarningTraceCounters();
