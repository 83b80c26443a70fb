// The view setter: a host warning view reports the value it was given. At most one setter per
// second is kept, whatever the view or trigger; the value itself never is, only its length or its
// class.

#include <cmath>
#include <mutex>
#include <string>

#include "model/host_call.h"
#include "model/model.h"
#include "platform/foundation/foundation.h"
#include "warning/warning_trace.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_state.h"

using nlohmann::ordered_json;
using orn::runtime::Object;
using namespace orn::warning;
namespace foundation = orn::foundation;

namespace {

// The generation to store the setter's event under, or nothing when the scope closed or the last
// setter was admitted less than a second ago.
std::optional<std::uint64_t> admitSetter() {
  WarningTraceState& state = warningTraceState();
  std::lock_guard lock(warningTraceLock());
  const double now = ORNWarningTraceNow();
  if (!liveAt(state, now)) return std::nullopt;
  if (!std::isfinite(now) || now < 0 || state.nextSetterAt > now) {
    ++state.rateLimited;
    return std::nullopt;
  }
  state.nextSetterAt = now + kSetterIntervalSeconds;
  return state.generation;
}

void storeSetter(const Object* view, std::string_view trigger, const Object* value, std::uint64_t generation) {
  const std::string viewClass = ORNClassName(view);
  ordered_json event = {
      {"kind", "warning-view-setter"},
      {"class", ORNTruncate96(viewClass)},
      {"trigger", ORNTruncate96(trigger)},
  };
  if (const auto* text = foundation::valueAs<foundation::String>(value)) {
    event["textLength"] = text->length();
  } else if (value != nullptr) {
    event["valueClass"] = ORNTruncate96(ORNClassName(value));
  }
  ORNWarningTraceStore(std::move(event), viewClass + "/" + std::string(trigger), generation);
}

}  // namespace

void ORNWarningTraceSetter(Object* view, std::string_view trigger, Object* value) {
  if (!ORNWarningTraceActive()) return;
  const auto generation = admitSetter();
  if (!generation) return;
  // Whatever describing the view raised, the host's setter goes on.
  ORNGuardedHostCall([&] { storeSetter(view, trigger, value, *generation); }, [] {});
}
