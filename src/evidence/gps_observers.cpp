// Location-manager evidence: the host's requests (start and stop updating, background updates,
// automatic pauses) and the first location delivery per manager in a run, counted on every
// delivery. Only counts are kept: no location object is ever read, so no coordinate can be.
//
// Deliveries are observed by replacing the delivery method of the delegate's class. A delegate
// whose delivery calls its superclass's (itself observed) is counted once: each thread remembers
// the manager whose delivery it is handling.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence/runtime_evidence_state.h"
#include "evidence/value_description.h"
#include "model/guarded_getters.h"
#include "model/host_call.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

using nlohmann::ordered_json;
using orn::runtime::IMP;
using orn::runtime::Object;
using orn::runtime::SEL;
using namespace orn::evidence;

namespace {

constexpr std::string_view kDeliverySelector = "locationManager:didUpdateLocations:";
constexpr std::uint64_t kMostLocationsCounted = 65535;
constexpr const char* kRequestBasis = "call-observed-before-original; not proof GPS is running";

// The manager whose delivery this thread is handling, or null.
thread_local const Object* deliveryMarker = nullptr;

// Restores the thread's marker however the host's delivery ends.
class DeliveryMarkerScope {
 public:
  explicit DeliveryMarkerScope(const Object* manager) noexcept : previous_(deliveryMarker) { deliveryMarker = manager; }
  ~DeliveryMarkerScope() { deliveryMarker = previous_; }
  DeliveryMarkerScope(const DeliveryMarkerScope&) = delete;
  DeliveryMarkerScope& operator=(const DeliveryMarkerScope&) = delete;
  const Object* previous() const noexcept { return previous_; }

 private:
  const Object* previous_;
};

ordered_json nullableBoolean(std::optional<bool> value) { return value ? ordered_json(*value) : ordered_json(nullptr); }

ordered_json requestDetails(Object* manager, std::uint32_t id, Object* setterArgument) {
  const auto delegate = readGuardedObject(manager, "delegate");
  ordered_json details = {
      {"managerID", id},
      {"class", ORNClassLabel(manager)},
      {"delegateClass", ORNClassLabel(delegate)},
      {"backgroundAllowed", nullableBoolean(ORNBoolProperty(manager, "allowsBackgroundLocationUpdates"))},
      {"pausesAutomatically", nullableBoolean(ORNBoolProperty(manager, "pausesLocationUpdatesAutomatically"))},
      {"callerImages", callerImageNames()},
      {"basis", kRequestBasis},
  };
  if (const auto* flag = orn::foundation::valueAs<orn::foundation::Number>(setterArgument)) {
    details["setterArgument"] = flag->boolValue();
  }
  return details;
}

bool hasDeliveryShape(const orn::runtime::Method& method) {
  const auto signature = orn::runtime::parseMethodSignature(method.types());
  return signature && signature->numberOfArguments() == 4 && signature->returnType.encoding == "v" &&
         signature->arguments[2].encoding.starts_with('@') && signature->arguments[3].encoding.starts_with('@');
}

// Whether a hooked superclass already observes the delivery this class would run.
bool observedThroughSuperclass(const orn::runtime::Class* cls, SEL selector, const RuntimeEvidenceState& state) {
  const IMP runs = cls->lookup(selector);
  for (const orn::runtime::Class* super = cls->superclass(); super != nullptr; super = super->superclass()) {
    if (state.locationDelegateClasses.contains(std::string(super->name())) && super->lookup(selector) == runs) return true;
  }
  return false;
}

orn::runtime::ClosureImplementation observingDelivery(std::shared_ptr<IMP> saved) {
  return orn::runtime::ClosureImplementation::make<void(Object*, Object*)>(
      [saved](Object* delegate, SEL cmd, Object* manager, Object* locations) {
        const DeliveryMarkerScope marker(manager);
        if (marker.previous() != manager && storeActive()) {
          ORNGuardedHostCall(
              [&] {
                if (const auto* list = orn::foundation::valueAs<orn::foundation::Array>(locations)) {
                  ORNEvidenceGPSDelivery(manager, std::min<std::uint64_t>(list->count(), kMostLocationsCounted),
                                         ORNClassLabel(delegate));
                }
              },
              [] {});
        }
        orn::runtime::callImp<void(Object*, Object*)>(*saved, delegate, cmd, manager, locations);
      });
}

// The request observer's work once a run is open; kept out of ORNObserveGPSRequest so that
// requests outside a measurement pay only for the flag test.
[[gnu::noinline]] void recordRequest(Object* manager, std::string_view selectorName, Object* setterArgument) {
  if (!storeActive()) return;
  ORNGuardedHostCall(
      [&] {
        const auto id = ORNEvidenceObject(manager, "gps");
        if (!id) return;
        ORNEvidenceEvent("gps", selectorName, std::to_string(*id) + std::string(selectorName),
                         requestDetails(manager, *id, setterArgument), false);
      },
      [] {});
}

}  // namespace

void ORNObserveGPSRequest(Object* manager, std::string_view selectorName, Object* setterArgument) {
  if (evidenceRunOpen()) recordRequest(manager, selectorName, setterArgument);
}

void ORNObserveGPSDelegate(Object* delegate) {
  ORNGuardedHostCall([&] { ORNHookLocationDelegate(delegate != nullptr ? delegate->isa() : nullptr); }, [] {});
}

void ORNHookLocationDelegate(orn::runtime::Class* cls) {
  if (cls == nullptr || !storeActive()) return;
  std::lock_guard lock(runtimeLock());
  RuntimeEvidenceState& state = runtimeEvidenceState();
  const std::string name(cls->name());
  if (state.locationDelegateClasses.contains(name) ||
      state.locationDelegateClasses.size() >= kMaximumLocationDelegateClasses) {
    return;
  }
  const SEL selector = orn::runtime::sel(kDeliverySelector);
  const orn::runtime::Method* method = cls->findMethod(selector);
  if (method == nullptr || !hasDeliveryShape(*method) || observedThroughSuperclass(cls, selector, state)) return;
  if (cls->ownMethod(selector) == nullptr) cls->addMethod(selector, method->implementation(), method->types());
  auto saved = std::make_shared<IMP>();
  orn::runtime::ClosureImplementation replacement = observingDelivery(saved);
  if (!replacement || !orn::runtime::hookMessage(cls, selector, replacement.get(), saved.get())) return;
  replacement.release();  // an installed delivery stays for the life of the process
  state.locationDelegateClasses.insert(name);
}

void ORNEvidenceGPSDelivery(Object* manager, std::uint64_t locationCount, std::string_view delegateClassName) {
  const auto id = ORNEvidenceObject(manager, "gps");
  if (!id) return;
  std::lock_guard lock(evidenceLock());
  if (!storeActive()) return;
  EvidenceState& state = evidenceState();
  ++state.gpsCallbackCount;
  state.gpsLocationItems += locationCount;
  if (!state.gpsManagersSeen.insert(*id).second) return;
  ORNEvidenceWrite("gps", "first-location-callback", std::to_string(*id),
                   {{"managerID", *id},
                    {"delegateClass", delegateClassName.empty() ? std::string("unknown") : std::string(delegateClassName)},
                    {"locationCount", locationCount},
                    {"coordinatesRead", false}},
                   false);
}
