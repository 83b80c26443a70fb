/*
 * Registers two runtime classes and supplies the method bodies that count the locations delivered
 * to them. A delivery to the subclass first adds to routeMatched, then goes on to whatever method
 * the superclass answers with at that moment. The counters are relaxed atomics in a shared Counts,
 * so any thread may deliver, but a reader can rely on no order between the three.
 */
#include "app/location_engine.h"

#include <stdexcept>
#include <string>

#include "app/runner_classes.h"
#include "platform/foundation/array.h"
#include "platform/runtime/runtime.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::SEL;

constexpr const char* kDeliveryTypes = "v32@0:8@16@24";

LocationEngine& engineOf(Object* self, SEL cmd) {
  auto* engine = dynamic_cast<LocationEngine*>(self);
  if (engine == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return *engine;
}

void didUpdateLocations(Object* self, SEL cmd, Object*, Object* locations) {
  LocationEngine::Counts& counts = engineOf(self, cmd).counts();
  const auto* list = foundation::valueAs<foundation::Array>(locations);
  // Where the argument yields no array, no locations are added, yet the delivery still counts; an
  // array of 3 adds 3 and 1.
  counts.locations.fetch_add(list != nullptr ? list->count() : 0, std::memory_order_relaxed);
  counts.deliveries.fetch_add(1, std::memory_order_relaxed);
}

void routeDidUpdateLocations(Object* self, SEL cmd, Object* manager, Object* locations) {
  engineOf(self, cmd).counts().routeMatched.fetch_add(1, std::memory_order_relaxed);
  // The lookup starts above the registered route class, not above self's own class: for an object
  // of a class derived from it, the latter would find this method again and never end.
  const runtime::IMP inherited = runnerClasses().locationEngines.routeEngine->superclass()->lookup(cmd);
  runtime::callImp<void(Object*, Object*)>(inherited, self, cmd, manager, locations);
}

runtime::Class* registered(std::string_view name, runtime::Class* superclass, std::string_view imagePath) {
  runtime::Class* cls = runtime::registerClass(name, superclass, imagePath);
  if (cls == nullptr) throw std::logic_error("the class " + std::string(name) + " exists already");
  return cls;
}

}  // namespace

LocationEngineClasses registerLocationEngineClasses(std::string_view imagePath) {
  runtime::Class* engine = registered("HVLocationEngine.LocationEngine", runtime::rootClass(), imagePath);
  engine->addMethod("locationManager:didUpdateLocations:", &didUpdateLocations, kDeliveryTypes);
  runtime::Class* routeEngine = registered("HVLocationEngine.RouteLocationEngine", engine, imagePath);
  routeEngine->addMethod("locationManager:didUpdateLocations:", &routeDidUpdateLocations, kDeliveryTypes);
  return {engine, routeEngine};
}

std::shared_ptr<LocationEngine> LocationEngine::create(runtime::Class* cls, std::shared_ptr<Counts> counts) {
  return runtime::make<LocationEngine>(cls, std::move(counts));
}

}  // namespace orn::host
