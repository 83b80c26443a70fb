// The warning trace's entry for channel traffic: a payload is admitted at bounded rates, turned
// into a channel event that holds no private data, and stored. A payload whose reading raises
// becomes a read-error event instead; nothing it raises reaches the host.

#include <algorithm>
#include <string>
#include <vector>

#include "evidence/evidence.h"
#include "model/host_call.h"
#include "model/model.h"
#include "platform/foundation/foundation.h"
#include "platform/json/object.h"
#include "warning/warning_trace.h"
#include "warning/warning_trace_internal.h"
#include "warning/warning_trace_value_classes.h"
#include "warning/warning_trace_state.h"

using nlohmann::ordered_json;
using orn::runtime::Object;
using namespace orn::warning;
namespace foundation = orn::foundation;

namespace {

constexpr std::size_t kLongestShapeName = 96;
constexpr std::size_t kShapeNames = 16;
constexpr std::size_t kChannelEventMembers = 9;

// The payload's top-level key names (of its first element when it is an array) that are field
// names and not sensitive, sorted.
ordered_json shapeOf(const Object* payload) {
  const Object* source = payload;
  if (const auto* array = foundation::valueAs<foundation::Array>(payload); array != nullptr && array->count() > 0) {
    source = array->elements().front().get();
  }
  std::vector<std::string> names;
  if (const auto* dictionary = foundation::valueAs<foundation::Dictionary>(source)) {
    for (const auto& entry : dictionary->entries()) {
      const auto* key = foundation::valueAs<foundation::String>(entry.first.get());
      if (key == nullptr || key->length() > kLongestShapeName || !isFieldName(key->utf8()) ||
          ORNWarningTraceSensitiveKey(key->utf8())) {
        continue;
      }
      names.push_back(key->utf8());
      if (names.size() == kShapeNames) break;
    }
  }
  std::ranges::sort(names);
  return names;
}

void traceAdmitted(std::string_view channel, std::string_view method, Object* payload, std::uint64_t generation) {
  ORNWarningTraceSanitizerState state;
  std::optional<ordered_json> alerts = ORNWarningTraceSanitize(payload, "", ORNWarningTraceKindName(method), 0, state);
  ORNEvidenceChannel(channel, method, alerts ? &*alerts : nullptr);
  // Room for the store's "stack" and "at" as well, so that the alerts are never copied.
  ordered_json event = orn::json::objectWithRoom(kChannelEventMembers + 2);
  event["kind"] = "channel";
  event["channel"] = std::string(channel);
  event["method"] = std::string(method);
  event["argumentClass"] = ORNTruncate96(ORNClassName(payload));
  event["shape"] = shapeOf(payload);
  event["alerts"] = alerts ? std::move(*alerts) : ordered_json::object();
  event["coordinateCandidates"] = std::move(state.coordinateCandidates);
  event["truncated"] = state.truncated;
  event["priorityAlert"] = state.priorityAlert;
  ORNWarningTraceStore(std::move(event), std::string(channel) + "/" + std::string(method), generation);
}

// The read-error path; `admittedIn` is the generation when the payload had been admitted.
void traceReadError(std::string_view channel, std::string_view method, const Object* payload,
                    std::optional<std::uint64_t> admittedIn) {
  const ordered_json readStatus = {{"readStatus", "payload-read-exception"}};
  ORNEvidenceChannel(channel, method, &readStatus);
  const auto generation = admittedIn ? admittedIn : admitReadError(channel);
  if (!generation) return;
  ordered_json event = {
      {"kind", "read-error"},
      {"channel", std::string(channel)},
      {"method", std::string(method)},
      {"priorityAlert", false},
      {"objectSummary", ORNObjectSummary(payload, "payload-read-exception")},
  };
  ORNWarningTraceStore(std::move(event), channel, *generation);
}

}  // namespace

void ORNWarningTracePayload(std::string_view channel, std::string_view method, Object* payload) {
  if (!ORNWarningTraceActive() || channel.empty() || foundation::utf16Length(channel) > kLongestChannelName ||
      foundation::utf16Length(method) > kLongestMethodName) {
    return;
  }
  std::optional<std::uint64_t> generation;
  ORNGuardedHostCall(
      [&] {
        generation = admitPayload(channel, ORNWarningTracePriority(payload, 0));
        if (generation) traceAdmitted(channel, method, payload, *generation);
      },
      // The runtime's exception or any other that a host getter raised: the host's call goes on,
      // and the payload leaves its read-error event (or no trace, when even that cannot be made).
      [&] { ORNGuardedHostCall([&] { traceReadError(channel, method, payload, generation); }, [] {}); });
}
