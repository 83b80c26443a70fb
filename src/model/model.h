#pragma once
// Guarded model reading. The probe meets host objects in channel payloads and as getter results;
// before it reads anything out of one it decides whether the object is one of the host's plain
// data models (an alert, a warning, a road or traffic sign, an overlay, the common-data record sent
// to the car display) or something it must leave alone (a view, a view controller, anything about
// sign-in or accounts). A model is read only through its own allow-listed getters, only on the main
// thread, within a time budget, and only where the getter's return type can be received safely.
// An object left unread is described by its class name alone: its description is never asked for.
//
// Nothing here keeps state or takes a lock; every function may be called on any thread.

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/dictionary.h"
#include "platform/runtime/object.h"

// --- Classification and summary ------------------------------------------------------------

// True only for an object that the field reader may read: not a view or view controller, a class
// name that begins with "Runner.", "halvora_" or "FLTCarPlay" (case-sensitive), and whose
// lower-cased name holds an accepted word ("alert", "warning", "roadsign", "trafficsign",
// "signmodel", "overlay", "commondata") and no refused one ("auth", "login", "signinmodel",
// "credential", "account", "userprofile"; a refused word always wins). False for null.
bool ORNIsModel(const orn::runtime::Object* object);

// The record that describes an object left unread: {"class": its class name cut to 128 units,
// "readStatus": `readStatus` ("unreadable" when none is given), "summary": "<full class name>:
// <status>" cut to 128 units, "descriptionInvoked": false}.
nlohmann::ordered_json ORNObjectSummary(const orn::runtime::Object* object, std::optional<std::string_view> readStatus);

// The name of the object's actual runtime class (never the answer of a class method the object
// may override); "nil" for null.
std::string ORNClassName(const orn::runtime::Object* object);

// The first 128 UTF-16 units of a text, without a marker and without splitting a character; bytes
// that are not UTF-8 become U+FFFD.
std::string ORNTruncate128(std::string_view text);

// --- Guarded field reader ------------------------------------------------------------------

// The getters a model is read through, in the order they are taken up; each name is also the key
// of its outcome.
inline constexpr std::array<std::string_view, 10> kModelGetterNames{
    "upcomingAlerts", "stickyAlerts",    "distance",      "speedLimit", "imageId",
    "imagePath",      "imageBase64Data", "minSpeedLimit", "type",       "code"};

// The time the reader may spend taking up getter names, on the media clock. It bounds how many
// getters are started, not how long one of them runs.
inline constexpr double kModelReadBudgetSeconds = 0.004;

// The model read result: what happened to each getter name, and the values obtained.
//
// `record` takes one of three forms:
//  - not a model: the object summary with "readStatus" "model-class-not-allowlisted"; `fields` is
//    null;
//  - off the main thread: {"class", "fieldReads": one record per getter name, "getter-missing" or
//    "off-main-getters-skipped", "readStatus": "off-main-getters-skipped", "descriptionInvoked":
//    false}; no getter was called and `fields` is empty;
//  - on the main thread: {"class", "fieldReads": a record per getter name taken up, plus
//    "remainingFields" {"status": "read-time-budget-ended"} when the budget ran out,
//    "descriptionInvoked": false}, without "readStatus"; `fields` holds the values read.
// "class" is the class name cut to 128 units. A field read record is {"status": "getter-missing"},
// {"status": "unsupported-getter-ABI", "encoding"} (refused uncalled), {"status": "read" or "nil",
// "encoding"} (called; "nil" only for a null object reference), {"status": "getter-threw",
// "summary": "Field read raised an Objective-C exception"} or {"status":
// "off-main-getters-skipped"}; "encoding" is the return type without its qualifiers, cut to 128
// units.
struct ORNModelRead {
  nlohmann::ordered_json record;
  // Getter name to value, as the getters returned them: objects unfiltered (further host models
  // included), scalars as numbers of their type code, a boolean getter's value a boolean number.
  std::shared_ptr<orn::foundation::Dictionary> fields;
};

// Reads an object that ORNIsModel accepts through its allow-listed getters. Only getters that take
// no argument and return an object or a scalar of at most 8 bytes (type codes "@BcCsSiIlLqQfd") are
// called; the runtime's exception raised by a getter is recorded as "getter-threw" and the next
// name is read. Any other exception passes through.
ORNModelRead ORNReadModel(orn::runtime::Object* object);
