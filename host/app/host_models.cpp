/*
 * One table lists the getters of each model class and their shapes. The first request for a model
 * registers all the classes from it, binding each getter name to a C++ function shared by its
 * shape, with a matching type encoding. The functions that read a field look it up by the selector
 * they were called with, so one function serves many names. The values themselves sit in the
 * HostModel instance that makeHostModel creates.
 */
#include "app/host_models.h"

#include <array>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "app/runner_classes.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/array.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/runtime.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::SEL;

// A getter's value from the model's field of the getter's own name.
Object* fieldOf(Object* self, SEL cmd) { return static_cast<const HostModel*>(self)->field(cmd->name()); }

// Hands out the stored object as it is, whatever its type. The pointer is borrowed from the
// model's fields, so a caller that may outlive the model has to retain it.
Object* objectGetter(Object* self, SEL cmd) { return fieldOf(self, cmd); }

// The order of the branches matters. bool is not a signed type, so without its own branch it would
// end in the uint64Value one; float and double count as signed, so they are tested before
// signedness.
template <class Scalar>
Scalar scalarGetter(Object* self, SEL cmd) {
  const auto* number = foundation::valueAs<foundation::Number>(fieldOf(self, cmd));
  if (number == nullptr) return Scalar{};
  if constexpr (std::is_same_v<Scalar, bool>) {
    return number->boolValue();
  } else if constexpr (std::is_floating_point_v<Scalar>) {
    return static_cast<Scalar>(number->doubleValue());
  } else if constexpr (std::is_signed_v<Scalar>) {
    // For int this narrows the 64-bit value modulo 2^32: a field of 4294967346 comes out as 50.
    return static_cast<Scalar>(number->int64Value());
  } else {
    return static_cast<Scalar>(number->uint64Value());
  }
}

const char* cStringGetter(Object* self, SEL cmd) {
  const auto* text = foundation::valueAs<foundation::String>(fieldOf(self, cmd));
  // c_str() copies nothing, so the characters must belong to a string that outlives this call.
  return text != nullptr ? text->utf8().c_str() : nullptr;
}

// Two doubles, 16 bytes, as the {CGPoint=dd} encoding in addGetter declares; the two must change
// together.
struct Point {
  double x;
  double y;
};

// Exactly two elements are needed: [30, 50] gives {30, 50}, but [30] and [30, 50, 70] both give
// {0, 0}. An element that is not a number becomes 0 by itself, and the other one still comes
// through.
Point pointGetter(Object* self, SEL cmd) {
  const auto* pair = foundation::valueAs<foundation::Array>(fieldOf(self, cmd));
  if (pair == nullptr || pair->count() != 2) return {};
  const auto coordinate = [&](std::size_t index) {
    const auto* number = foundation::valueAs<foundation::Number>(pair->elements()[index].get());
    return number != nullptr ? number->doubleValue() : 0.0;
  };
  return {coordinate(0), coordinate(1)};
}

// The host reads this code lazily from a store that is not open yet.
[[noreturn]] Object* raisingGetter(Object*, SEL cmd) {
  throw runtime::Exception("NSInternalInconsistencyException", std::string(cmd->name()) + " is not loaded yet");
}

// Host code of another language that throws its own exception.
[[noreturn]] double throwingGetter(Object*, SEL cmd) {
  throw std::runtime_error(std::string(cmd->name()) + ": no route segment");
}

// A getter that computes its answer the long way: 5 ms of device time.
double slowGetter(Object* self, SEL cmd) {
  // Moves the virtual clock before the field is read; the answer is the one a Double getter would
  // give.
  dispatch::advanceVirtualTime(0.005);
  return scalarGetter<double>(self, cmd);
}

// An alert that lists itself among its upcoming alerts.
Object* selfListingGetter(Object* self, SEL) {
  // Each call builds a new array with a strong reference to the model. It is autoreleased and not
  // stored in the model, which would then keep itself alive.
  return runtime::autoreleased(runtime::make<foundation::Array>(std::vector<runtime::Id>{runtime::retain(self)}));
}

// Each shape needs a case in addGetter. The switch there has no default, so a shape without a case
// would leave its getter unregistered.
enum class Shape {
  Object, Double, Float, Int, Long, LongLong, UnsignedLong, UnsignedLongLong, Bool, CString, Point,
  Raises, Throws, Slow, ListsItself
};

struct Getter {
  std::string_view name;
  Shape shape;
};

// The names are views of string literals, so they stay valid in the registry's keys and in the
// list that hostModelClassNames() returns.
struct ModelClass {
  std::string_view name;
  std::vector<Getter> getters;
};

const std::vector<ModelClass>& modelClasses() {
  static const std::vector<ModelClass> classes{
      {"Runner.SpeedLimitAlert",
       {{"upcomingAlerts", Shape::Object}, {"distance", Shape::Double}, {"speedLimit", Shape::LongLong},
        {"imageId", Shape::Object}, {"imageBase64Data", Shape::Object}, {"minSpeedLimit", Shape::Int},
        {"type", Shape::Object}, {"code", Shape::UnsignedLongLong}}},
      {"Runner.CameraWarning",
       {{"distance", Shape::Double}, {"speedLimit", Shape::Int}, {"imageId", Shape::Object},
        {"imagePath", Shape::CString}, {"type", Shape::Object}, {"code", Shape::Long}}},
      {"halvora_TrafficAlert",
       {{"upcomingAlerts", Shape::Object}, {"stickyAlerts", Shape::Object}, {"distance", Shape::Object},
        {"imagePath", Shape::Object}, {"type", Shape::Object}, {"code", Shape::Raises}}},
      {"halvora_RoadSignModel",
       {{"distance", Shape::Float}, {"speedLimit", Shape::Int}, {"imageId", Shape::Object},
        {"imageBase64Data", Shape::Object}, {"minSpeedLimit", Shape::Point}, {"type", Shape::Object},
        {"code", Shape::Object}}},
      {"FLTCarPlayCommonData",
       {{"upcomingAlerts", Shape::Object}, {"stickyAlerts", Shape::Object}, {"distance", Shape::Double},
        {"speedLimit", Shape::Object}, {"imageId", Shape::Object}, {"type", Shape::Object},
        {"code", Shape::UnsignedLong}}},
      {"FLTCarPlayOverlayAlert",
       {{"distance", Shape::Double}, {"speedLimit", Shape::Bool}, {"imageId", Shape::Object},
        {"imagePath", Shape::Object}, {"minSpeedLimit", Shape::Bool}, {"type", Shape::Object}}},
      {"Runner.AccountAlertSettings", {{"type", Shape::Object}, {"code", Shape::Object}}},
      {"Runner.HostileAlertModel",
       {{"upcomingAlerts", Shape::ListsItself}, {"speedLimit", Shape::Slow}, {"imageId", Shape::Object},
        {"type", Shape::Object}, {"code", Shape::Raises}}},
      {"Runner.ThrowingAlertModel", {{"distance", Shape::Throws}, {"type", Shape::Object}}},
  };
  return classes;
}

// The encoding must agree with the function's real return type, because a caller that goes by the
// encoding would otherwise read the result wrongly. In "q16@0:8", q is a long long result, 16 the
// size of the arguments, with self at offset 0 and the selector at 8.
void addGetter(runtime::Class* cls, const Getter& getter) {
  const std::string name(getter.name);
  switch (getter.shape) {
    case Shape::Object: cls->addMethod(name, &objectGetter, "@16@0:8"); break;
    case Shape::Double: cls->addMethod(name, &scalarGetter<double>, "d16@0:8"); break;
    case Shape::Float: cls->addMethod(name, &scalarGetter<float>, "f16@0:8"); break;
    case Shape::Int: cls->addMethod(name, &scalarGetter<int>, "i16@0:8"); break;
    // l, and L below, stay distinct from q and Q even where long and long long are both 64 bits
    // wide.
    case Shape::Long: cls->addMethod(name, &scalarGetter<long>, "l16@0:8"); break;
    case Shape::LongLong: cls->addMethod(name, &scalarGetter<long long>, "q16@0:8"); break;
    case Shape::UnsignedLong: cls->addMethod(name, &scalarGetter<unsigned long>, "L16@0:8"); break;
    case Shape::UnsignedLongLong: cls->addMethod(name, &scalarGetter<unsigned long long>, "Q16@0:8"); break;
    case Shape::Bool: cls->addMethod(name, &scalarGetter<bool>, "B16@0:8"); break;
    case Shape::CString: cls->addMethod(name, &cStringGetter, "r*16@0:8"); break;
    case Shape::Point: cls->addMethod(name, &pointGetter, "{CGPoint=dd}16@0:8"); break;
    // This getter and the next never return, yet their encodings still promise an object and a
    // double.
    case Shape::Raises: cls->addMethod(name, &raisingGetter, "@16@0:8"); break;
    case Shape::Throws: cls->addMethod(name, &throwingGetter, "d16@0:8"); break;
    case Shape::Slow: cls->addMethod(name, &slowGetter, "d16@0:8"); break;
    case Shape::ListsItself: cls->addMethod(name, &selfListingGetter, "@16@0:8"); break;
  }
}

// A function-local static, so registration runs once even when several threads ask first; after
// that the map is only read.
runtime::Class* modelClassNamed(std::string_view name) {
  static const std::map<std::string_view, runtime::Class*, std::less<>> registered = [] {
    std::map<std::string_view, runtime::Class*, std::less<>> made;
    for (const ModelClass& model : modelClasses()) {
      runtime::Class* cls = runtime::registerClass(model.name, runtime::rootClass(), hostImagePath());
      // A name that cannot be registered stops the setup, since getters added to someone else's
      // class would cast its instances to HostModel.
      if (cls == nullptr) throw std::logic_error("the class " + std::string(model.name) + " exists already");
      for (const Getter& getter : model.getters) addGetter(cls, getter);
      made.emplace(model.name, cls);
    }
    return made;
  }();
  const auto found = registered.find(name);
  return found == registered.end() ? nullptr : found->second;
}

}  // namespace

// Reads the table only, so asking for the names registers no class. The span points into a static
// vector and stays valid after the call.
std::span<const std::string_view> hostModelClassNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const ModelClass& model : modelClasses()) all.push_back(model.name);
    return all;
  }();
  return names;
}

Object* HostModel::field(std::string_view name) const {
  // The map's transparent comparator, std::less<>, lets a string_view be looked up without
  // building a std::string.
  const auto found = fields_.find(name);
  return found == fields_.end() ? nullptr : found->second.get();
}

runtime::Id makeHostModel(std::string_view className, HostModel::Fields fields) {
  runtime::Class* cls = modelClassNamed(className);
  if (cls == nullptr) return nullptr;
  // The getters cast self to HostModel unchecked, so instances of these classes have to be made as
  // HostModel, as here.
  return runtime::make<HostModel>(cls, std::move(fields));
}

}  // namespace orn::host
