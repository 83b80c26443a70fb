// Channel tagging, the channel catalog and the boundary traffic: which channels the host opened,
// and how many calls crossed each channel and direction in the run, with the class, byte length or
// element count of the last payload. No payload is ever kept.

#include <mutex>
#include <optional>
#include <string>

#include "evidence/evidence.h"
#include "model/guarded_getters.h"
#include "model/host_call.h"
#include "model/model.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_state.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/case_mapping.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"
#include "warning/warning_trace.h"

using nlohmann::ordered_json;
using namespace orn::pipeline;
namespace foundation = orn::foundation;

namespace {

constexpr char kChannelNameKey = 0;  // its address is the key
constexpr std::size_t kLongestName = 256;
constexpr std::size_t kLongestDirection = 48;
constexpr std::size_t kMaximumBreadcrumbs = 16;
constexpr std::size_t kTraceableArrayElements = 8;

// Any text of at least one byte is at least one UTF-16 unit long.
bool isChannelName(std::string_view name) { return !name.empty() && foundation::fitsUtf16Units(name, kLongestName); }

// The channel's name tag, or nothing for an untagged channel.
std::optional<std::string> channelName(orn::runtime::Object* channel) {
  if (channel == nullptr) return std::nullopt;
  const orn::runtime::Id tag = channel->associated(&kChannelNameKey);
  const auto* name = foundation::valueAs<foundation::String>(tag.get());
  if (name == nullptr) return std::nullopt;
  return name->utf8();
}

void catalogue(std::string_view name, orn::runtime::Object* channel, std::optional<bool> handlerPresent) {
  PipelineState& state = pipelineState();
  std::lock_guard lock(pipelineLock());
  std::string key(name);
  ordered_json* record = state.channelCatalog.find(key);
  if (record == nullptr) {
    if (state.channelCatalog.size() >= kMaximumChannels) return;
    ordered_json fresh = {{"name", key}, {"class", std::string(orn::runtime::className(channel))}};
    record = &state.channelCatalog.insert(std::move(key), std::move(fresh));
  }
  if (handlerPresent) (*record)["handlerPresent"] = *handlerPresent;
}

void tag(orn::runtime::Object* channel, std::string_view name) {
  if (channel == nullptr || !isChannelName(name)) return;
  channel->setAssociated(&kChannelNameKey, orn::runtime::make<foundation::String>(name));
  catalogue(name, channel, std::nullopt);
}

// The last payload's class, and its byte length or element count where it has one.
void describePayload(orn::runtime::Object* payload, BoundaryRecord& record) {
  record.payloadClass = orn::runtime::className(payload);
  record.bytes.reset();
  record.containerCount.reset();
  const foundation::Value* value = foundation::asValue(payload);
  if (value == nullptr) return;
  switch (value->valueKind()) {
    case foundation::ValueKind::Data: record.bytes = static_cast<const foundation::Data*>(value)->length(); break;
    case foundation::ValueKind::Array: record.containerCount = static_cast<const foundation::Array*>(value)->count(); break;
    case foundation::ValueKind::Dictionary:
      record.containerCount = static_cast<const foundation::Dictionary*>(value)->count();
      break;
    default: break;
  }
}

// The pipeline clock when a run is live, else nothing; outside a run this costs one atomic load.
std::optional<double> liveNow() {
  const PipelineRun& run = pipelineRun();
  if (!run.active.load(std::memory_order_relaxed)) return std::nullopt;
  const double now = pipelineNow();
  return liveAt(run, now) ? std::optional(now) : std::nullopt;
}

// Counts one crossing at `now`, a reading at which the run was live.
void recordTraffic(double now, std::string_view name, std::string_view direction, orn::runtime::Object* payload) {
  PipelineState& state = pipelineState();
  if (!isChannelName(name) || !foundation::fitsUtf16Units(direction, kLongestDirection)) return;
  std::lock_guard lock(pipelineLock());
  if (!liveAt(pipelineRun(), now)) return;  // the run may have stopped or restarted meanwhile
  ++state.boundaryCalls;
  BoundaryRecord* record = state.traffic.find(name, direction);
  if (record == nullptr) {
    if (state.traffic.size() >= kMaximumBoundaries) {
      ++state.entriesDropped;
      return;
    }
    record = &state.traffic.insert(name, direction);
  }
  ++record->calls;
  describePayload(payload, *record);
  record->lastAt = orn::dispatch::wallSeconds();
}

// Channels whose names speak of the host or its floating view, or payloads that are host models.
bool passesChannelKeywordTest(const std::string& name, orn::runtime::Object* payload) {
  const std::string lower = foundation::lowercased(name);
  for (std::string_view keyword : {"halvora", "pip", "floating"}) {
    if (lower.find(keyword) != std::string::npos) return true;
  }
  return ORNIsModel(payload);
}

// Whether a basic channel's message may carry warning data worth tracing.
bool isTraceablePayload(orn::runtime::Object* value, unsigned depth) {
  if (value == nullptr) return false;
  if (ORNIsModel(value)) return true;
  if (const auto* dictionary = foundation::valueAs<foundation::Dictionary>(value)) return dictionary->count() > 0;
  if (const auto* array = foundation::valueAs<foundation::Array>(value)) {
    if (depth >= 2) return false;
    const auto& elements = array->elements();
    for (std::size_t index = 0; index < elements.size() && index < kTraceableArrayElements; ++index) {
      if (isTraceablePayload(elements[index].get(), depth + 1)) return true;
    }
    return false;
  }
  return foundation::valueAs<foundation::Null>(value) == nullptr && foundation::valueAs<foundation::Number>(value) == nullptr &&
         foundation::valueAs<foundation::String>(value) == nullptr;
}

}  // namespace

void ORNTagChannel(orn::runtime::Object* channel, std::string_view name) { tag(channel, name); }

void ORNTagBasicChannel(orn::runtime::Object* channel, std::string_view name) { tag(channel, name); }

bool ORNBasicChannel(orn::runtime::Object* channel) { return channelName(channel).has_value(); }

bool ORNWarningChannel(orn::runtime::Object* channel) { return channelName(channel).has_value(); }

void ORNChannelHandlerInstalled(orn::runtime::Object* channel, bool present) {
  if (const auto name = channelName(channel)) catalogue(*name, channel, present);
}

void ORNObserveWire(std::string_view name, std::string_view direction, orn::runtime::Object* payload) {
  // A host payload that raises ends the observation; the host's call goes on.
  ORNGuardedHostCall(
      [&] {
        if (const auto now = liveNow()) recordTraffic(*now, name, direction, payload);
        if (!name.empty()) ORNEvidenceWire(name, direction, payload);
      },
      [] {});
}

void ORNObserveBasic(orn::runtime::Object* channel, std::string_view direction, orn::runtime::Object* message) {
  // As above: the host's call goes on unaffected.
  ORNGuardedHostCall(
      [&] {
        const auto now = liveNow();
        if (!now) return;
        const auto name = channelName(channel);
        if (!name) return;
        recordTraffic(*now, *name, direction, message);
        if (!direction.ends_with("reply") &&
            (name->ends_with(".connectedStatusChanged") || name->find(".connectedStatusChanged.") != std::string::npos)) {
          ORNEvidenceConnection(*name, message);
        }
        if (passesChannelKeywordTest(*name, message) && isTraceablePayload(message, 0)) {
          ORNWarningTracePayload(*name, direction, message);
        }
      },
      [] {});
}

void ORNObserveMethod(orn::runtime::Object* channel, std::optional<std::string_view> method,
                      orn::runtime::Object* arguments) {
  const auto now = liveNow();
  if (!now || !method) return;
  const auto name = channelName(channel);
  if (!name) return;
  recordTraffic(*now, *name, "method-boundary", arguments);
  if (*method == "connectedStatusChanged") {
    ORNEvidenceConnection(*name, arguments);
  } else if (passesChannelKeywordTest(*name, arguments)) {
    ORNWarningTracePayload(*name, *method, arguments);
  }
}

void ORNObserveCall(orn::runtime::Object* call, orn::runtime::Object* channel) {
  if (!liveNow() || !channelName(channel)) return;
  const auto* method = foundation::valueAs<foundation::String>(readGuardedObject(call, "method"));
  if (method == nullptr) return;
  ORNObserveMethod(channel, std::string_view(method->utf8()), readGuardedObject(call, "arguments"));
}

void ORNWarningBreadcrumb(std::string_view /*label*/, std::optional<std::string_view> text) {
  if (!text) return;
  PipelineState& state = pipelineState();
  std::lock_guard lock(pipelineLock());
  if (!liveAt(pipelineRun(), pipelineNow())) return;
  if (state.warningBreadcrumbs.size() >= kMaximumBreadcrumbs) state.warningBreadcrumbs.erase(state.warningBreadcrumbs.begin());
  state.warningBreadcrumbs.push_back(std::string(*text));
}
