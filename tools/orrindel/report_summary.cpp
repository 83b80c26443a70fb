#include "orrindel/report_summary.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "orrindel/counted.h"
#include "platform/json/parse.h"

namespace orn::tools {
namespace {

// The report's top-level keys, as the probe assembles them.
constexpr std::size_t kReportKeys = 28;

struct ReportSummary {
  std::size_t keys = 0;
  std::optional<std::uint64_t> framesCounted;  // from the "pipeline" section
  std::optional<std::size_t> frameSamples;
  // From the pipeline's channel coverage: channels catalogued, boundary keys and calls, and the
  // messenger operations by hook status.
  std::optional<std::size_t> channels;
  std::optional<std::size_t> boundaryKeys;
  std::optional<std::uint64_t> boundaryCalls;
  std::map<std::string, std::size_t> messengerHooks;
  // From the "timeline" section: kept evidence events by kind, those dropped, the UI kinds; and
  // from "passiveRuntime", the warning-view scanner's work.
  std::map<std::string, std::size_t> evidenceByKind;
  std::uint64_t evidenceDropped = 0;
  std::optional<std::size_t> uiKinds;
  std::optional<std::uint64_t> uiScans;
  std::optional<std::uint64_t> uiNodesRead;
  std::optional<std::uint64_t> assetNamesTagged;
  std::size_t samples = 0;
  std::size_t events = 0;
  std::string firstEvent;
  std::string lastEvent;
  std::string stopReason;
};

void summariseChannels(const nlohmann::ordered_json& pipeline, ReportSummary& summary) {
  const auto coverage = pipeline.find("channelCoverage");
  if (coverage == pipeline.end() || !coverage->is_object()) return;
  const auto catalog = coverage->find("catalog");
  if (catalog != coverage->end() && catalog->is_object()) summary.channels = catalog->size();
  const auto traffic = coverage->find("traffic");
  if (traffic != coverage->end() && traffic->is_object()) summary.boundaryKeys = traffic->size();
  const auto calls = coverage->find("boundaryCalls");
  if (calls != coverage->end() && calls->is_number_unsigned()) summary.boundaryCalls = calls->get<std::uint64_t>();
  const auto hooks = coverage->find("messengerHooks");
  if (hooks == coverage->end() || !hooks->is_object()) return;
  for (const auto& hook : *hooks) {
    const auto status = hook.is_object() ? hook.find("status") : hook.end();
    ++summary.messengerHooks[status != hook.end() && status->is_string() ? status->get<std::string>() : "?"];
  }
}

std::optional<std::uint64_t> unsignedAt(const nlohmann::ordered_json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number_unsigned() ? std::optional(found->get<std::uint64_t>()) : std::nullopt;
}

void summariseEvidence(const nlohmann::ordered_json& document, ReportSummary& summary) {
  const auto timeline = document.find("timeline");
  if (timeline != document.end() && timeline->is_object()) {
    const auto events = timeline->find("eventsByKind");
    if (events != timeline->end() && events->is_object()) {
      for (const auto& [kind, kept] : events->items()) summary.evidenceByKind[kind] = kept.is_array() ? kept.size() : 0;
    }
    const auto dropped = timeline->find("droppedByKind");
    if (dropped != timeline->end() && dropped->is_object()) {
      for (const auto& count : *dropped) summary.evidenceDropped += count.is_number_unsigned() ? count.get<std::uint64_t>() : 0;
    }
    const auto kinds = timeline->find("uiKinds");
    if (kinds != timeline->end() && kinds->is_object()) summary.uiKinds = kinds->size();
  }
  const auto scanner = document.find("passiveRuntime");
  if (scanner != document.end() && scanner->is_object()) {
    summary.uiScans = unsignedAt(*scanner, "uiScans");
    summary.uiNodesRead = unsignedAt(*scanner, "uiNodesRead");
    summary.assetNamesTagged = unsignedAt(*scanner, "assetNamesTagged");
  }
}

std::optional<ReportSummary> summarise(const std::string& report) {
  const std::optional<nlohmann::ordered_json> document = json::parseStrict(report);
  if (!document || !document->is_object()) return std::nullopt;
  const auto list = [&](const char* key) {
    const auto found = document->find(key);
    return found != document->end() && found->is_array() ? *found : nlohmann::ordered_json::array();
  };
  const auto eventName = [](const nlohmann::ordered_json& event) {
    return event.is_object() && event.contains("event") && event["event"].is_string() ? event["event"].get<std::string>()
                                                                                        : std::string("?");
  };
  ReportSummary summary;
  summary.keys = document->size();
  summary.samples = list("samples").size();
  const nlohmann::ordered_json events = list("events");
  summary.events = events.size();
  if (!events.empty()) {
    summary.firstEvent = eventName(events.front());
    summary.lastEvent = eventName(events.back());
  }
  const auto reason = document->find("stopReason");
  summary.stopReason = reason != document->end() && reason->is_string() ? reason->get<std::string>() : "?";
  const auto pipeline = document->find("pipeline");
  if (pipeline != document->end() && pipeline->is_object()) {
    const auto frames = pipeline->find("framesEnqueued");
    if (frames != pipeline->end() && frames->is_number_unsigned()) summary.framesCounted = frames->get<std::uint64_t>();
    const auto samples = pipeline->find("frameSamples");
    if (samples != pipeline->end() && samples->is_array()) summary.frameSamples = samples->size();
    summariseChannels(*pipeline, summary);
  }
  summariseEvidence(*document, summary);
  return summary;
}

// As counted(), with "?" for a count the report did not hold.
template <class Count>
std::string countedIfKnown(const std::optional<Count>& count, std::string_view one, std::string_view many) {
  return count ? counted(*count, one, many) : "? " + std::string(many);
}

void writeSummary(const ReportSummary& summary, std::ostream& out) {
  out << "Summary: " << counted(summary.samples, "sample", "samples") << ", "
      << counted(summary.events, "event", "events");
  if (summary.events > 0) out << " (\"" << summary.firstEvent << "\" to \"" << summary.lastEvent << "\")";
  out << ", stop reason \"" << summary.stopReason << "\", " << counted(summary.keys, "key", "keys");
  if (summary.keys != kReportKeys) out << " (expected " << kReportKeys << ")";
  out << ", " << countedIfKnown(summary.framesCounted, "frame counted", "frames counted") << ", "
      << countedIfKnown(summary.frameSamples, "frame sample", "frame samples") << '\n';
  out << "Channels: " << (summary.channels ? std::to_string(*summary.channels) : "?") << " catalogued, "
      << countedIfKnown(summary.boundaryKeys, "boundary key", "boundary keys") << ", "
      << countedIfKnown(summary.boundaryCalls, "boundary call", "boundary calls") << "; messenger operations:";
  if (summary.messengerHooks.empty()) out << " none";
  for (auto hook = summary.messengerHooks.begin(); hook != summary.messengerHooks.end(); ++hook) {
    out << (hook == summary.messengerHooks.begin() ? " " : ", ") << hook->second << " \"" << hook->first << '"';
  }
  out << '\n';
  std::size_t evidence = 0;
  for (const auto& [kind, kept] : summary.evidenceByKind) evidence += kept;
  out << "Timeline: " << counted(evidence, "evidence event", "evidence events");
  for (auto kind = summary.evidenceByKind.begin(); kind != summary.evidenceByKind.end(); ++kind) {
    out << (kind == summary.evidenceByKind.begin() ? " (" : ", ") << kind->first << ' ' << kind->second;
  }
  if (!summary.evidenceByKind.empty()) out << ')';
  out << ", " << summary.evidenceDropped << " dropped, "
      << countedIfKnown(summary.uiKinds, "warning-view kind", "warning-view kinds")
      << "; scanner: " << countedIfKnown(summary.uiScans, "warning view read", "warning views read") << ", "
      << countedIfKnown(summary.uiNodesRead, "node", "nodes") << ", "
      << countedIfKnown(summary.assetNamesTagged, "asset name tagged", "asset names tagged") << '\n';
}

}  // namespace

std::optional<std::string> reportSummaryLines(const std::string& report) {
  const std::optional<ReportSummary> summary = summarise(report);
  if (!summary) return std::nullopt;
  std::ostringstream lines;
  writeSummary(*summary, lines);
  return std::move(lines).str();
}

}  // namespace orn::tools
