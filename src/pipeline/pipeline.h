#pragma once
// The floating-view pipeline tracker. A run spans one measurement: it counts the frames that the
// host's floating-view manager pushes into its layer, samples a few of them with their calling
// code, catalogues the host's Flutter channels and counts the traffic that crosses them. Every
// observer here may be called on any host thread and records only while the run is live.
//
// Names and directions arrive as text; the interception shims pass an empty view when the host's
// value is not a string, which every observer refuses as it refuses an empty name. A method name
// may be empty, so it arrives as an optional text, absent when the host's value is not a string.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/media/sample_buffer.h"
#include "platform/runtime/invoke.h"
#include "platform/runtime/object.h"

// --- Helpers -------------------------------------------------------------------------------

// The first 160 UTF-16 units of a text, without a marker and without splitting a character; bytes
// that are not UTF-8 become U+FFFD.
std::string ORNTruncate160(std::string_view text);

// --- Run -----------------------------------------------------------------------------------

// The pipeline clock: seconds of the device's continuous clock, which keeps counting while the
// device sleeps. Positive infinity when the timebase is unusable, so that no run is ever live.
double ORNPipelineNow() noexcept;

// The same as ORNStartPipelineForDuration(scope, 120).
void ORNStartPipeline(std::string_view scope);

// Starts a run for the measurement `scope` (its session identifier) lasting `duration` seconds
// (120, 900, 1800 or 3600; any other value runs for 1800), and opens the warning trace and the
// evidence store for it. Starting again begins a new run.
void ORNStartPipelineForDuration(std::string_view scope, double duration);

// Ends the run and closes the warning trace and the evidence store. What the run collected stays
// readable until the next start.
void ORNStopPipeline();

// The current run's generation while the run is live, else 0.
std::uint64_t ORNCurrentPipelineGeneration() noexcept;

// Examines a picture-in-picture controller: finds the floating-view manager behind it, marks the
// manager's display layer so that its frames are counted, and records the manager's declared
// instance variables (names and types, never values).
void ORNTrackPipeline(orn::runtime::Object* controller);

// --- Frames --------------------------------------------------------------------------------

// One frame enqueued on a sample-buffer display layer, seen before the layer receives it.
// `sampleBuffer` may be null. Counts only frames of the floating-view manager's layer; never reads
// pixels.
void ORNObserveFrame(orn::runtime::Object* layer, orn::media::SampleBufferRef sampleBuffer);

// --- Channels ------------------------------------------------------------------------------

// A method channel or basic message channel was created with `name`: tags the channel with its
// name and catalogues it. Works whether or not a run is live.
void ORNTagChannel(orn::runtime::Object* channel, std::string_view name);
void ORNTagBasicChannel(orn::runtime::Object* channel, std::string_view name);

// Whether a method channel's handler is worth observing: true for a tagged channel.
bool ORNWarningChannel(orn::runtime::Object* channel);
// Whether a basic message channel carries a name tag.
bool ORNBasicChannel(orn::runtime::Object* channel);

// A handler was installed on (`present` true) or removed from (false) a channel.
void ORNChannelHandlerInstalled(orn::runtime::Object* channel, bool present);

// One binary-messenger crossing on the channel `name` in `direction` ("wire-out", "wire-in-reply", ...).
void ORNObserveWire(std::string_view name, std::string_view direction, orn::runtime::Object* payload);

// One message crossing a basic channel in `direction` ("basic-out", "basic-in", ...).
void ORNObserveBasic(orn::runtime::Object* channel, std::string_view direction, orn::runtime::Object* message);

// One method invocation on a method channel; `method` is the method's name, the empty one
// included, or nothing when the host's value is not a string (not counted).
void ORNObserveMethod(orn::runtime::Object* channel, std::optional<std::string_view> method,
                      orn::runtime::Object* arguments);

// One incoming method call delivered to a method channel's handler; `channel` is null once the
// channel is gone.
void ORNObserveCall(orn::runtime::Object* call, orn::runtime::Object* channel);

// A short text from the warning store, kept among the run's last 16 breadcrumbs; `label` says who
// sent it and is not kept. An absent text is ignored.
void ORNWarningBreadcrumb(std::string_view label, std::optional<std::string_view> text);

// --- Read-outs -----------------------------------------------------------------------------

// The report's "pipeline" section: the last run's frames, samples, manager metadata, channel
// coverage and traffic, with the limits in force and what the figures do not measure.
nlohmann::ordered_json ORNPipelineSnapshot();

// The small record that every health sample carries: frame count and age, warning trace counters
// and whether counting and frame detail are live. Takes no pipeline lock.
nlohmann::ordered_json ORNPipelineCounters();
