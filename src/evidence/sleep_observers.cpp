// Display-sleep evidence: what the host sets on the properties that keep the display awake (a
// video layer's or player's "preventsDisplaySleepDuringVideoPlayback", the application's
// "isIdleTimerDisabled") and what they read at chosen moments, each recorded when it changes.

#include <nlohmann/json.hpp>

#include <string>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence/value_description.h"
#include "model/host_call.h"

using nlohmann::ordered_json;
using orn::runtime::Object;

namespace {

// Joins object, property and kind of observation: object 7 gives "7/isIdleTimerDisabled/state" for
// a reading and "7/isIdleTimerDisabled/argument" for a setter call, so the two never share a key.
std::string sleepKey(std::uint32_t id, std::string_view property, std::string_view what) {
  return std::to_string(id) + "/" + std::string(property) + "/" + std::string(what);
}

}  // namespace

// Records the value handed to a setter without reading the property back, which is why the record
// carries effectiveStateVerified as false.
void ORNObserveSleepArgument(Object* object, std::string_view property, bool value) {
  if (!orn::evidence::storeActive()) return;
  ORNGuardedHostCall(
      [&] {
        const auto id = ORNEvidenceObject(object, "sleep");
        // The key and the record both need the ID, so an object without one leaves no event.
        if (!id) return;
        ORNEvidenceEvent("sleep", "setter-argument", sleepKey(*id, property, "argument"),
                         {{"objectID", *id},
                          {"class", ORNClassLabel(object)},
                          {"property", std::string(property)},
                          {"value", value},
                          {"effectiveStateVerified", false}},
                         true);
      },
      [] {});
}

// Reads the property itself, unlike the setter observer; the scanner calls it for the application
// when a measurement begins.
void ORNObserveSleepSnapshot(Object* object, std::string_view property) {
  if (object == nullptr || !orn::evidence::storeActive()) return;
  ORNGuardedHostCall(
      [&] {
        // An empty result does not stop the record: it is stored as null, which keeps an
        // unreadable property distinct from one that reads false.
        const std::optional<bool> value = ORNBoolProperty(object, property);
        const auto id = ORNEvidenceObject(object, "sleep");
        if (!id) return;
        ORNEvidenceEvent("sleep", "observed-state", sleepKey(*id, property, "state"),
                         {{"objectID", *id},
                          {"class", ORNClassLabel(object)},
                          {"property", std::string(property)},
                          {"value", value ? ordered_json(*value) : ordered_json(nullptr)}},
                         true);
      },
      [] {});
}
