#pragma once
// The warning trace's inner routines: the clock, the priority test and admission, the sanitizer
// with its word lists, the transforms the store applies to extracted alerts, and the store. Shared
// by the subsystem's files and its tests; no other subsystem uses them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/runtime/object.h"
#include "warning/warning_trace_state.h"

// The warning trace clock: seconds of the device's continuous clock; not-a-number when the
// timebase is unusable, which keeps the trace closed.
double ORNWarningTraceNow() noexcept;

// --- Admission -----------------------------------------------------------------------------

// Whether a payload carries alerts: a host model, or a dictionary (up to three levels down,
// through "data", "commonData", "payload" and "result", or the first four elements of an array)
// with a non-empty "upcomingAlerts", "stickyAlerts", "alerts" or "warnings" container.
bool ORNWarningTracePriority(const orn::runtime::Object* payload, unsigned depth);

// The rate check for one payload of `channel` at `now`: the channel's own interval for its class
// (priority or routine, longer in sparse mode) and eight admissions of each class per one-second
// window. Admitting arms the channel's next time and counts the window; a refusal changes neither.
// Call with the warning trace lock held.
bool ORNWarningTraceAdmit(std::string_view channel, bool priority, bool sparse, double now);

// --- Sanitizer -----------------------------------------------------------------------------

namespace orn::warning {

// What the word lists say of one key: its lower-cased form, whether it reads as a field name
// (isFieldName), and the lists it is on.
struct KeyWords {
  std::string lowered;
  bool fieldName = false;
  bool sensitive = false;
  bool alertWord = false;
  bool speedName = false;
  bool containerName = false;
  bool alertFieldName = false;
};

KeyWords keyWordsOf(std::string_view key);

}  // namespace orn::warning

struct ORNWarningTraceSanitizerState {
  std::uint32_t nodes = 0;  // values and dictionary keys visited
  bool truncated = false;   // something was cut or refused
  bool priorityAlert = false;  // a non-empty alert container, or an alert model with fields
  std::unordered_set<const orn::runtime::Object*> visitedModels;  // identities only, not retained
  // One {"field", "characters"} record for each value withheld, or rounded, that could have been a
  // position.
  nlohmann::ordered_json coordinateCandidates = nlohmann::ordered_json::array();
  // The words of each distinct key met so far: a payload repeats the same few keys in every alert,
  // and the word lists are asked once for each.
  orn::warning::TextMap<orn::warning::KeyWords> keyWords;
};

// The sanitized form of `value`, found under `key` ("" at the top): only alert containers and
// scalars of alert fields survive, host models are read through their guarded getters, image data
// becomes its length, sensitive keys and keys that are not field names are dropped, and a scalar
// outside the kept value classes (warning_trace_value_classes.h) becomes its length. Nothing when
// the value yields nothing.
std::optional<nlohmann::ordered_json> ORNWarningTraceSanitize(orn::runtime::Object* value, std::string_view key,
                                                              bool inAlert, unsigned depth,
                                                              ORNWarningTraceSanitizerState& state);

// The alert words: the lower-cased name contains "alert", "warning", "camera", "trafficsign" or
// "roadsign", or equals "signs".
bool ORNWarningTraceKindName(std::string_view name);

// The sensitive keys: the name holds a credential, contact, address, destination or position word,
// or is one of the coordinate names "lat", "lng", "lon", "x", "y". Tested on the lower-cased name
// and also on the name folded for comparison, so that width forms, invisible characters and case
// foldings do not hide a sensitive word.
bool ORNWarningTraceSensitiveKey(std::string_view name);

// The first 96 UTF-16 units of a text, without a marker and without splitting a character.
std::string ORNTruncate96(std::string_view text);

// --- Transforms ------------------------------------------------------------------------------

// The compact example of extracted alerts: four elements per array, twelve keys per dictionary
// (the descriptive ones first), six levels.
nlohmann::ordered_json ORNWarningTraceCompact(const nlohmann::ordered_json& value, unsigned depth);

// The identity of extracted alerts: the alerts without the fields that change while an alert is
// approached (distances, speed, heading, bearing) and without the model reads' bookkeeping.
nlohmann::ordered_json ORNWarningTraceIdentity(const nlohmann::ordered_json& value, unsigned depth);

namespace orn::warning {

// The identity of extracted alerts as the store names kinds by: the text of
// ORNWarningTraceIdentity(alerts, 0) with sorted keys, written without making the identity.
std::string identityText(const nlohmann::ordered_json& alerts);

}  // namespace orn::warning

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string ORNWarningTraceDigest(std::string_view data);

// --- Store -----------------------------------------------------------------------------------

// Stores one event under its source `key`, if the scope is still open at the `generation` it was
// admitted in: fingerprinted, trimmed, stamped, given the calling code for the first events of the
// first sources, grouped into a warning kind when it carries alerts, and kept within the count and
// byte budgets. Every outcome is counted in the trace state.
void ORNWarningTraceStore(nlohmann::ordered_json event, std::string_view key, std::uint64_t generation);

namespace orn::warning {

// The admission steps of a payload on `channel`, under the lock: counts it for its channel and
// asks ORNWarningTraceAdmit. The generation to store the payload's event under when admitted;
// nothing when refused or when the scope closed meanwhile.
std::optional<std::uint64_t> admitPayload(std::string_view channel, bool priority);

// A second chance for a payload whose reading raised before it was admitted: asks the rate check
// once more as a routine payload, without touching the channel's counters. The generation when
// admitted; otherwise counts the refusal in rateLimited.
std::optional<std::uint64_t> admitReadError(std::string_view channel);

}  // namespace orn::warning

namespace orn::warning {

// The word lists on a name already lower-cased (foundation::lowercased).
bool isAlertWord(std::string_view lowered);
bool isSpeedName(std::string_view lowered);
bool isContainerName(std::string_view lowered);
bool isAlertFieldName(std::string_view lowered);
// ORNWarningTraceSensitiveKey for a name whose lower-cased form is already at hand.
bool isSensitiveKey(std::string_view name, std::string_view lowered);

}  // namespace orn::warning
