#pragma once
// Runtime evidence: a bounded store of one measurement's evidence events (car connection, decoded
// channel samples, warning views, Pigeon wire shapes, GPS requests and deliveries, display-sleep
// settings), with per-run identities for host objects instead of addresses, and its read-outs.
// Observers may be called on any thread and record only while the store is active. No coordinate,
// location object or image content is ever read.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/runtime/object.h"

// --- Run ---------------------------------------------------------------------------------------

// Begins a new run of the store, open for `duration` seconds (120, 900, 1800 or 3600; any other
// value gives 1800). Everything the last run kept is emptied.
void ORNEvidenceStart(double duration);
// Ends the run; what it kept stays readable.
void ORNEvidenceStop();
// A run is open and its window holds the store clock now. Takes no lock.
bool ORNEvidenceActive() noexcept;
// The number of the current run while the store is active; 0 otherwise.
std::uint64_t ORNEvidenceGeneration() noexcept;

// The identity of a host object in this run for `kind` ("warning-view", "image", "gps", "sleep"):
// 1 for the first object of its kind, the same number whenever the object is asked again in the
// run. Nothing when the store is inactive or the kind is full (32 objects, 128 for "image"; at
// most 8 kinds).
std::optional<std::uint32_t> ORNEvidenceObject(orn::runtime::Object* object, std::string_view kind);

// Stores one event through the writer (evidence_store.h) under the evidence lock; nothing of a
// refusal or of what a host object raised meanwhile reaches the caller.
void ORNEvidenceEvent(std::string_view kind, std::string_view event, std::string_view key,
                      const nlohmann::ordered_json& details, bool onlyIfChanged);

// --- Read-outs -----------------------------------------------------------------------------

// The last reported car-connection status and the GPS delivery counts, for every health sample.
// Reads whatever the store holds, also after a stop.
nlohmann::ordered_json ORNEvidenceContext();

// The report's "timeline" section: every kept event by kind, with warning views re-correlated to
// their nearest channel sample, the store's byte and drop accounting and the context.
nlohmann::ordered_json ORNEvidenceSnapshot();

// --- Channels ----------------------------------------------------------------------------------

// The host reported its car-connection status on `channel` with `argument` (the method's arguments
// or the basic message).
void ORNEvidenceConnection(std::string_view channel, orn::runtime::Object* argument);

// The warning trace's sanitized reading of one payload on `channel` (`method` is the method name or
// the basic channel's direction): the sanitized payload, null when the sanitizer kept nothing, or
// {"readStatus": "payload-read-exception"} when reading it raised.
void ORNEvidenceChannel(std::string_view channel, std::string_view method, const nlohmann::ordered_json* payload);

// One binary-messenger message on `channel`: the shape of its standard-codec bytes on the car
// display's channels.
void ORNEvidenceWire(std::string_view channel, std::string_view direction, orn::runtime::Object* payload);

// --- Warning views -------------------------------------------------------------------------

// The content summary of the warning view with identity `viewID` (none when the view got no
// identity): stored when it changed since the view's last, beside the latest connection report and
// channel sample, and counted in the catalogue of image combinations.
void ORNEvidenceUI(std::optional<std::uint32_t> viewID, const nlohmann::ordered_json& summary);

// --- Display sleep -------------------------------------------------------------------------

// A display-sleep setter of `object` is about to run with `value`; `property` names the property
// ("preventsDisplaySleepDuringVideoPlayback", "isIdleTimerDisabled").
void ORNObserveSleepArgument(orn::runtime::Object* object, std::string_view property, bool value);

// Records the current value of `object`'s display-sleep `property`, read through its getter.
void ORNObserveSleepSnapshot(orn::runtime::Object* object, std::string_view property);

// --- Location ------------------------------------------------------------------------------

// A location manager's request `selectorName` is about to run; `setterArgument` is the boxed flag
// of a setter, null for a request without argument.
void ORNObserveGPSRequest(orn::runtime::Object* manager, std::string_view selectorName,
                          orn::runtime::Object* setterArgument);

// A location manager's delegate was set (null when cleared): observes the deliveries of the
// delegate's class.
void ORNObserveGPSDelegate(orn::runtime::Object* delegate);

// Observes the location deliveries of `cls` (a location-manager delegate class) for the rest of
// the process, unless its delivery has another shape, a superclass already observes it, or eight
// classes are observed already. Only while the store is active.
void ORNHookLocationDelegate(orn::runtime::Class* cls);

// One delivery of `locationCount` locations by `manager` to a delegate of class
// `delegateClassName`: counted, and the manager's first delivery in the run is recorded.
void ORNEvidenceGPSDelivery(orn::runtime::Object* manager, std::uint64_t locationCount,
                            std::string_view delegateClassName);

// --- Images --------------------------------------------------------------------------------

// An image factory returned `image` (null when it failed) for the asset name or file path `name`:
// tags the image with its asset name so that warning views can name the icon they show.
void ORNObserveImageFactory(orn::runtime::Object* image, std::string_view name);
