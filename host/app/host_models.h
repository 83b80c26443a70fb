#pragma once
// The host's data models: the alerts, warnings, road and traffic signs and car-display records that
// its navigation code builds and passes over its channels. Each is a runtime object of one of the
// host's model classes, carrying the values of its fields; the class's getters hand those values
// out in the shapes the host's code declares them, which differ from class to class:
//
//   Runner.SpeedLimitAlert       objects, a double, a long long, an int, an unsigned long long
//   Runner.CameraWarning         a double, an int, a long ("l"), objects, a C string ("r*")
//   halvora_TrafficAlert         objects (a number as an object), and a "code" getter that raises
//   halvora_RoadSignModel        a float, an int, a 16-byte structure, objects
//   FLTCarPlayCommonData         objects (arrays of alerts), a double, an unsigned long ("L")
//   FLTCarPlayOverlayAlert       a double, objects, booleans
//   Runner.AccountAlertSettings  objects: a settings record, not a warning model
//   Runner.HostileAlertModel     at its worst: upcomingAlerts lists the model itself, speedLimit
//                                takes 5 ms of device time, code raises the runtime's exception
//   Runner.ThrowingAlertModel    distance throws a C++ exception
//
// A getter whose field has no value returns null, zero or false; a scalar getter converts the
// field's number to its own type; the C-string getter hands out the field's text; the structure
// getter reads a field that is an array of two numbers. Only the getters a class declares exist.
// Models are immutable and may be read from any thread.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/runtime/class.h"
#include "platform/runtime/object.h"

namespace orn::host {

// The names of the host's model classes, in the order of the table above.
std::span<const std::string_view> hostModelClassNames();

class HostModel final : public runtime::Object {
 public:
  using Fields = std::map<std::string, runtime::Id, std::less<>>;

  HostModel(runtime::Class* cls, Fields fields) : Object(cls), fields_(std::move(fields)) {}

  // The value of a field, or null.
  runtime::Object* field(std::string_view name) const;
  const Fields& fields() const noexcept { return fields_; }

 private:
  const Fields fields_;
};

// A model of the named class with these field values (fields the class has no getter for are kept
// but never handed out); null when `className` is not one of hostModelClassNames(). Registers the
// classes on first use, under the host executable's image.
runtime::Id makeHostModel(std::string_view className, HostModel::Fields fields);

}  // namespace orn::host
